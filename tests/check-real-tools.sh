#!/bin/sh
# Fetches a real Deno and a realistic yt-dlp release through Clipwarden's own tool fetching, from
# a release and registry stand-in on 127.0.0.1, and checks that the installed yt-dlp runs and finds
# that Deno. Not part of ./test.sh. Needs a build (./test.sh), python3, gpg, openssl, and npm with
# the registry reachable: Deno comes from the npm package @deno/linux-x64-glibc, served as the
# registry serves it (its archive as packed, its description signed, here with a key made for the
# run). The yt-dlp stand-in is built like the one-folder release: an executable yt-dlp_linux beside
# _internal/, which holds the yt-dlp package given (default: the one unpacked under /work/ref)
# compiled to bytecode, run by python3.
#   tests/check-real-tools.sh [yt_dlp package folder] [Deno version]
set -eu

root_dir=$(CDPATH= cd -- "$(dirname -- "$0")/.." && pwd)
driver="$root_dir/build/tests/fetch_tools_once"
ytdlp_package=${1:-/work/ref/ytdlp-current/usr/lib/python3/dist-packages/yt_dlp}
deno_version=${2:-2.9.6}

[ -x "$driver" ] || { echo "Build first: $driver is missing." >&2; exit 1; }
[ -f "$ytdlp_package/__main__.py" ] || { echo "No yt_dlp package in $ytdlp_package." >&2; exit 1; }

work=$(mktemp -d)
server_pid=""
cleanup() {
    [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

zip_folder() { # <folder> <zip>: the folder's content at the zip's root, Unix modes kept
    python3 - "$1" "$2" <<'PY'
import os, sys, zipfile
root, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as archive:
    for folder, _, files in os.walk(root):
        for name in sorted(files):
            path = os.path.join(folder, name)
            archive.write(path, os.path.relpath(path, root))
PY
}

echo "== Deno $deno_version from npm"
(cd "$work" && npm pack --silent "@deno/linux-x64-glibc@$deno_version" >/dev/null)
deno_archive="$work/deno-linux-x64-glibc-$deno_version.tgz"

ytdlp_version=$(sed -n "s/^__version__ = '\(.*\)'$/\1/p" "$ytdlp_package/version.py")
echo "== yt-dlp $ytdlp_version as a one-folder release"
release="$work/ytdlp-release"
mkdir -p "$release/_internal"
cp -R "$ytdlp_package" "$release/_internal/yt_dlp"
find "$release/_internal" -name __pycache__ -prune -exec rm -rf {} +
python3 -m compileall -q -b "$release/_internal/yt_dlp"
find "$release/_internal" -name '*.py' -delete
cat > "$release/yt-dlp_linux" <<'SH'
#!/bin/sh
here=$(dirname -- "$(readlink -f -- "$0")")
PYTHONPATH="$here/_internal" exec python3 -m yt_dlp "$@"
SH
chmod 755 "$release/yt-dlp_linux"

echo "== release stand-in"
srv="$work/srv"
ytdlp_files="$srv/yt-dlp/yt-dlp/releases/download/$ytdlp_version"
deno_files="$srv/npm/@deno/linux-x64-glibc"
mkdir -p "$ytdlp_files" "$deno_files/-"
echo "$ytdlp_version" > "$srv/yt-dlp/yt-dlp/releases/LATEST"
zip_folder "$release" "$ytdlp_files/yt-dlp_linux.zip"
cp "$deno_archive" "$deno_files/-/linux-x64-glibc-$deno_version.tgz"
(cd "$ytdlp_files" && echo "unused" > yt-dlp.exe && sha256sum yt-dlp.exe yt-dlp_linux.zip > SHA2-256SUMS && rm yt-dlp.exe)
# Signed as yt-dlp's maintainers sign, with a key made for this run.
export GNUPGHOME="$work/gnupg"
mkdir -m 700 "$GNUPGHOME"
gpg --batch --quiet --passphrase '' --quick-gen-key 'Release stand-in <stand-in@test.invalid>' rsa3072 sign never
gpg --batch --quiet --armor --export > "$work/signing-key.asc"
gpg --batch --quiet --detach-sign --output "$ytdlp_files/SHA2-256SUMS.sig" "$ytdlp_files/SHA2-256SUMS"
# Described and signed as the npm registry describes and signs a package version.
openssl ecparam -name prime256v1 -genkey -noout -out "$work/registry.pem"
openssl ec -in "$work/registry.pem" -pubout -outform DER -out "$work/registry-key.der" 2>/dev/null
integrity="sha512-$(openssl dgst -sha512 -binary "$deno_archive" | base64 -w0)"
signature=$(printf '%s' "@deno/linux-x64-glibc@$deno_version:$integrity" | openssl dgst -sha256 -sign "$work/registry.pem" | base64 -w0)
printf '{"name":"@deno/linux-x64-glibc","version":"%s","dist":{"integrity":"%s","signatures":[{"keyid":"SHA256:stand-in","sig":"%s"}]}}\n' \
    "$deno_version" "$integrity" "$signature" > "$deno_files/latest"
ls -l "$ytdlp_files/yt-dlp_linux.zip" "$deno_files/-/linux-x64-glibc-$deno_version.tgz"

python3 - "$srv" > "$work/port" <<'PY' &
import http.server, os, sys
root = sys.argv[1]
class Releases(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=root, **kwargs)
    def do_GET(self):
        if self.path.endswith('/releases/latest'):
            base = self.path[:-len('latest')]
            with open(os.path.join(root, base.strip('/'), 'LATEST')) as latest:
                tag = latest.read().strip()
            self.send_response(302)
            self.send_header('Location', f'http://127.0.0.1:{self.server.server_port}{base}tag/{tag}')
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        super().do_GET()
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Releases)
print(server.server_port, flush=True)
server.serve_forever()
PY
server_pid=$!
tries=0
while [ ! -s "$work/port" ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || { echo "The stand-in did not start." >&2; exit 1; }
    sleep 0.1
done
port=$(cat "$work/port")

echo "== fetch through Clipwarden"
tools="$work/program/_internal"
mkdir -p "$tools/yt-dlp_linux"
printf '#!/bin/sh\necho 2023.03.04\n' > "$tools/yt-dlp_linux/yt-dlp_linux"
chmod 755 "$tools/yt-dlp_linux/yt-dlp_linux"
start=$(date +%s%N)
"$driver" "$work/signing-key.asc" "$work/registry-key.der" "http://127.0.0.1:$port/yt-dlp/yt-dlp/releases" \
    "http://127.0.0.1:$port/npm" "$tools" | grep -v '^progress'
end=$(date +%s%N)
echo "fetch, check and install took $(( (end - start) / 1000000 )) ms"

echo "== checks"
failed=0
check() { # <what> <expected text> <actual text>
    case "$3" in
        *"$2"*) echo "ok: $1" ;;
        *) echo "FAILED: $1: expected \"$2\" in: $3"; failed=1 ;;
    esac
}
check "yt-dlp version" "$ytdlp_version" "$("$tools/yt-dlp_linux/yt-dlp_linux" --version)"
check "Deno version" "deno $deno_version" "$("$tools/deno" --version)"
check "only the new tools in the folder" "deno yt-dlp_linux" "$(ls -A "$tools" | tr '\n' ' ')"
# What yt-dlp sees with the tool folder first on PATH, as Clipwarden starts it.
check "yt-dlp finds that Deno" "JS runtimes: deno-$deno_version" \
    "$(PATH="$tools:$PATH" "$tools/yt-dlp_linux/yt-dlp_linux" -v --ignore-config 2>&1 || true)"
exit "$failed"
