"""The Unix half of the Windows launcher in main.cpp, which starts it under Wine.

  unixtool.py run SESSION          runs the program that SESSION/request.json names
  unixtool.py tool SESSION NAME ...  stands for FFmpeg's NAME: the launcher runs NAME.exe

Wine gives the launcher no handle to a Unix program, hands it no pipe, and keeps it out of the
launcher's job object; so this side passes everything through files in SESSION, which the launcher
polls: the program's output ("out", "err"), its exit status ("status"), and the Windows programs it
wants started ("runs/<id>/"). The launcher holds the FIFO "alive" open; Wine closes it when the
launcher ends, however it ends, and the program's whole process group is killed at once.
"""
import json
import os
import shlex
import shutil
import signal
import subprocess
import sys
import threading
import time
import traceback

# What the launcher starts: Wine hands it a Windows name for itself, so sys.executable is empty.
PYTHON = '/usr/bin/python3'


def to_windows(arg, config):
    """A Unix path in an FFmpeg argument, in the form a yt-dlp.exe would have given it."""
    for lead in ('file:', ''):
        if not arg.startswith(lead):
            continue
        path = arg[len(lead):]
        for unix, windows in config['maps']:
            if path == unix or path.startswith(unix + '/'):
                rest = path[len(unix):].replace('/', '\\')
                # A drive's own folder ends in a backslash already.
                return lead + (windows.rstrip('\\') + rest if rest else windows)
        # Elsewhere a Unix path is reached through the drive of "/".
        if config['root'] and path.startswith('/') and os.path.isdir(os.path.dirname(path)):
            return lead + config['root'] + path.replace('/', '\\')
    return arg


def tool(session, name, args):
    with open(os.path.join(session, 'request.json'), encoding='utf-8') as f:
        config = json.load(f)
    ident = '%d-%d' % (os.getpid(), time.monotonic_ns())
    writing = os.path.join(session, 'runs', '.' + ident)
    folder = os.path.join(session, 'runs', ident)
    os.mkdir(writing)
    with open(os.path.join(writing, 'command.json'), 'w', encoding='utf-8') as f:
        json.dump([name] + [to_windows(a, config) for a in args], f)
    # The launcher looks only at whole requests.
    os.rename(writing, folder)
    streams = [[os.path.join(folder, 'out'), sys.stdout.buffer, None],
               [os.path.join(folder, 'err'), sys.stderr.buffer, None]]
    status = os.path.join(folder, 'status')
    while True:
        ended = os.path.exists(status)
        got = False
        for stream in streams:
            if not stream[2] and os.path.exists(stream[0]):
                stream[2] = open(stream[0], 'rb')
            data = stream[2].read() if stream[2] else b''
            if data:
                stream[1].write(data)
                stream[1].flush()
                got = True
        if ended:
            break
        if not got:
            time.sleep(0.01)
    with open(status) as f:
        code = int(f.read())
    # A Windows status that Unix would cut to 0 stays a failure.
    sys.exit(code if 0 <= code < 256 else 255)


def start(session, request, out, err):
    tool_dir = os.path.join(session, 'tools')
    os.mkdir(tool_dir)
    for name in request['tools']:
        wrapper = os.path.join(tool_dir, name)
        with open(wrapper, 'w', encoding='utf-8') as f:
            f.write('#!/bin/sh\nexec %s -I %s tool %s %s "$@"\n' % (
                shlex.quote(PYTHON), shlex.quote(os.path.abspath(__file__)),
                shlex.quote(session), shlex.quote(name)))
        os.chmod(wrapper, 0o755)
    os.mkdir(os.path.join(session, 'runs'))

    # Paths the Windows side set (XDG_CONFIG_HOME, say) as this side reaches them. On PATH nothing
    # but Python (the Linux FFmpeg least of all): yt-dlp reaches FFmpeg only through
    # --ffmpeg-location, as a yt-dlp.exe without FFmpeg on its PATH does. The real path: the one
    # through dosdevices holds "c:", which would split PATH.
    only_python = os.path.join(os.path.realpath(session), 'path')
    os.mkdir(only_python)
    os.symlink(PYTHON, os.path.join(only_python, 'python3'))
    environment = dict(os.environ)
    environment.update(request['environment'])
    environment['PATH'] = only_python
    return subprocess.Popen([request['program']] + request['arguments'], stdin=subprocess.DEVNULL,
                            stdout=out, stderr=err, env=environment, start_new_session=True)


def run(session):
    with open(os.path.join(session, 'request.json'), encoding='utf-8') as f:
        request = json.load(f)
    out = open(os.path.join(session, 'out'), 'wb')
    err = open(os.path.join(session, 'err'), 'wb')
    os.mkfifo(os.path.join(session, 'alive'))
    # Wine's GetFileAttributesW fails on a FIFO: a plain file says that it is there.
    open(os.path.join(session, 'started'), 'w').close()
    # The launcher opens the FIFO, then says so; one that never does is gone.
    deadline = time.monotonic() + 60
    while not os.path.exists(os.path.join(session, 'ready')):
        if time.monotonic() > deadline:
            shutil.rmtree(session, ignore_errors=True)
            return
        time.sleep(0.01)
    # Without waiting for a writer: where the launcher has closed it already, reading ends at once.
    watch = os.open(os.path.join(session, 'alive'), os.O_RDONLY | os.O_NONBLOCK)
    os.set_blocking(watch, True)

    launcher_gone = threading.Event()
    children = []

    def kill():
        for child in children:
            if child.poll() is None:
                try:
                    os.killpg(child.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass

    def watch_launcher():
        while os.read(watch, 64):
            pass
        launcher_gone.set()
        kill()

    threading.Thread(target=watch_launcher, daemon=True).start()
    status = 127
    try:
        children.append(start(session, request, out, err))
        if launcher_gone.is_set():
            kill()
        status = children[0].wait()
        status = 128 - status if status < 0 else status
    except Exception:
        # The launcher relays this and ends with the status below.
        err.write(('ERROR: cannot run %s:\n%s' % (request['program'], traceback.format_exc())).encode())
    out.close()
    err.close()
    with open(os.path.join(session, 'status.new'), 'w') as f:
        f.write(str(status))
    os.rename(os.path.join(session, 'status.new'), os.path.join(session, 'status'))
    # The launcher reads the files to their end before it goes.
    launcher_gone.wait(60)
    shutil.rmtree(session, ignore_errors=True)


if __name__ == '__main__':
    if sys.argv[1] == 'tool':
        tool(sys.argv[2], sys.argv[3], sys.argv[4:])
    else:
        run(sys.argv[2])
