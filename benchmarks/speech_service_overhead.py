#!/usr/bin/env python3
"""The speech service's own time for one 10-second clip beyond the model: the upload over
loopback, the multipart parse, the temporary file, the WAV loader and the reply, with a
stand-in model that returns at once. Runs the real main.py on uvicorn (Debian's packages).

    /usr/bin/python3 benchmarks/speech_service_overhead.py [requests]
"""

import http.client
import socket
import statistics
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "python"))

from conftest import load_service_module, multipart, wav_bytes  # noqa: E402

import uvicorn  # noqa: E402


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    module = load_service_module()
    sock = socket.socket()
    sock.bind(("127.0.0.1", 0))
    server = uvicorn.Server(uvicorn.Config(module.app, log_level="warning", lifespan="off"))
    threading.Thread(target=server.run, kwargs={"sockets": [sock]}, daemon=True).start()
    while not server.started:
        time.sleep(0.01)
    content_type, body = multipart([("file", "audio.wav", wav_bytes(seconds=10.0))])

    def once():
        connection = http.client.HTTPConnection("127.0.0.1", sock.getsockname()[1], timeout=30)
        connection.request("POST", "/transcribe?engine=parakeet", body=body,
                           headers={"Host": "127.0.0.1:8721", "Content-Type": content_type})
        reply = connection.getresponse().read()
        connection.close()
        assert b'"error"' not in reply, reply

    once()  # loads the stand-in model
    times = []
    for _ in range(count):
        start = time.perf_counter()
        once()
        times.append((time.perf_counter() - start) * 1000)
    times.sort()
    print(f"10 s clip ({len(body)} bytes), {count} requests: median {statistics.median(times):.2f} ms, "
          f"p95 {times[int(0.95 * (count - 1))]:.2f} ms, max {times[-1]:.2f} ms (goal: under 20 ms)")
    server.should_exit = True


if __name__ == "__main__":
    main()
