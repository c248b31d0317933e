#pragma once

#include <QByteArray>

// data's SHA-256 in lower-case hex, as release hosts list it beside their files.
QByteArray sha256Hex(const QByteArray &data);
