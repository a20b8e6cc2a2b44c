#!/usr/bin/env python3
"""Peak memory of the speech service for uploads that once cost gigabytes: a 20 KB WAV whose
header says 1 Hz, and 30 MB bodies. Each case runs in a fresh service process (the real
main.py on Debian's uvicorn, stand-in models); the figure is the process's peak resident
size (VmHWM) after the request, beside its size before it.

    /usr/bin/python3 benchmarks/speech_service_memory.py [path/to/main.py]
"""

import http.client
import os
import secrets
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
STANDINS = ROOT / "tests" / "python" / "standins"

SERVE = """
import importlib.util, socket, sys, uvicorn
service_file = importlib.util.spec_from_file_location("service", sys.argv[1])
module = importlib.util.module_from_spec(service_file)
service_file.loader.exec_module(module)
sock = socket.socket()
sock.bind(("127.0.0.1", 0))
sock.listen(64)
print(sock.getsockname()[1], flush=True)
options = module.server_options() if hasattr(module, "server_options") else {"log_level": "warning"}
options = {k: v for k, v in options.items() if k not in ("host", "port")}
uvicorn.Server(uvicorn.Config(module.app, lifespan="off", **options)).run(sockets=[sock])
"""


def wav(rate, frames, channels=1, body_frames=None):
    body_frames = frames if body_frames is None else body_frames
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * 2, channels * 2, 16)
    data = b"\0\0" * channels * body_frames
    chunks = b"fmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", frames * channels * 2) + data
    return b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks


CASES = [
    ("20 KB WAV, header says 1 Hz", "parakeet", lambda: wav(1, 10000)),
    ("20 KB WAV, header says 1 Hz", "whisper", lambda: wav(1, 10000)),
    ("30 MB WAV, 16 kHz mono (16 min)", "whisper", lambda: wav(16000, 15 * 1024 * 1024)),
    ("30 MB WAV, 48 kHz stereo (2.7 min)", "whisper", lambda: wav(48000, 30 * 1024 * 1024 // 4, channels=2)),
    ("30 MB WAV, 48 kHz stereo (2.7 min)", "parakeet", lambda: wav(48000, 30 * 1024 * 1024 // 4, channels=2)),
]


def vm(pid, field):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1]) // 1024
    return 0


def measure(main_py, engine, data):
    folder = Path(tempfile.mkdtemp(prefix="asr-service-bench-"))
    shutil.copyfile(main_py, folder / "main.py")
    token = secrets.token_hex(32)
    (folder / ".service-token").write_text(token)
    env = dict(os.environ, PYTHONPATH=str(STANDINS))
    server = subprocess.Popen([sys.executable, "-c", SERVE, str(folder / "main.py")], stdout=subprocess.PIPE,
                              env=env, text=True)
    try:
        port = int(server.stdout.readline())
        boundary = "bench-boundary-0123456789"
        body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
                "Content-Type: audio/wav\r\n\r\n").encode() + data + f"\r\n--{boundary}--\r\n".encode()
        before = vm(server.pid, "VmHWM")
        started = time.monotonic()
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=600)
        try:
            connection.request("POST", f"/transcribe?engine={engine}", body=body,
                               headers={"Host": "127.0.0.1:8721", "X-Vantu-Service-Token": token,
                                        "Content-Type": f"multipart/form-data; boundary={boundary}"})
            reply = connection.getresponse()
            answer = f"{reply.status} {reply.read()[:70].decode(errors='replace')}"
        except (ConnectionError, OSError) as error:
            answer = f"connection: {error}"
        seconds = time.monotonic() - started
        return before, vm(server.pid, "VmHWM"), seconds, len(body), answer
    finally:
        server.kill()
        server.wait()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    main_py = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "src" / "speechservice" / "resources" / "main.py"
    print(f"service: {main_py}")
    for name, engine, make in CASES:
        data = make()
        before, peak, seconds, size, answer = measure(main_py, engine, data)
        print(f"{name:38} {engine:8} body {size / 1e6:6.1f} MB  peak {peak:6} MB (at start {before:4} MB)  "
              f"{seconds:5.1f} s  -> {answer}")


if __name__ == "__main__":
    main()
