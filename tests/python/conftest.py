"""Fixtures for the speech service program: the real main.py served by the real uvicorn on a
free loopback port, with the stand-in model packages of standins/ on the import path."""

import http.client
import importlib.util
import io
import os
import secrets
import shutil
import socket
import sys
import tempfile
import threading
import time
import uuid
import wave
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
RESOURCES = ROOT / "src" / "speechservice" / "resources"
STANDINS = Path(__file__).resolve().parent / "standins"
if str(STANDINS) not in sys.path:
    sys.path.insert(0, str(STANDINS))

import uvicorn  # noqa: E402

import faster_whisper  # noqa: E402
import parakeet_mlx  # noqa: E402
import parakeet_mlx.parakeet  # noqa: E402

# The service answers only requests addressed to it by this name, whatever port the test binds.
SERVICE_HOST = "127.0.0.1:8721"
TOKEN_HEADER = "X-Vantu-Service-Token"
_original_load_audio = parakeet_mlx.parakeet.load_audio


def make_service_folder(folder, token=None):
    """A service folder as the app installs it: main.py and, unless token is False, the
    install's secret (a fresh one when token is None). Returns the token written."""
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(RESOURCES / "main.py", folder / "main.py")
    if token is False:
        return None
    token = token or secrets.token_hex(32)
    (folder / ".service-token").write_text(token)
    os.chmod(folder / ".service-token", 0o600)
    return token


def load_service_module(folder=None, token=None):
    """A fresh copy of main.py in its own service folder: no model loaded, its own lock."""
    if folder is None:
        folder = Path(tempfile.mkdtemp(prefix="asr-service-"))
    written = make_service_folder(folder, token)
    module_spec = importlib.util.spec_from_file_location(f"asr_service_{uuid.uuid4().hex}", Path(folder) / "main.py")
    module = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(module)
    module.test_token = written
    return module


def serve(module, **overrides):
    """Runs the module's app as the program does (its server options) on a free loopback port.
    Returns (server, thread, socket)."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", 0))
    options = module.server_options() if hasattr(module, "server_options") else {"log_level": "warning"}
    options = {key: value for key, value in options.items() if key not in ("host", "port")}
    options.update(overrides)
    server = uvicorn.Server(uvicorn.Config(module.app, lifespan="off", **options))
    thread = threading.Thread(target=server.run, kwargs={"sockets": [sock]}, daemon=True)
    thread.start()
    deadline = time.monotonic() + 30
    while not server.started:
        assert time.monotonic() < deadline, "the service did not start"
        time.sleep(0.01)
    return server, thread, sock


def wav_bytes(seconds=0.3, rate=16000, channels=1, width=2, frames=None):
    """A WAV of silence (or of the given frames, interleaved int values)."""
    out = io.BytesIO()
    with wave.open(out, "wb") as wav:
        wav.setnchannels(channels)
        wav.setsampwidth(width)
        wav.setframerate(rate)
        if frames is None:
            wav.writeframes(b"\x00" * (int(seconds * rate) * channels * width))
        else:
            wav.writeframes(frames)
    return out.getvalue()


def multipart(fields, boundary="vantu-boundary-0123456789abcdefghij"):
    """fields: list of (name, filename or None, bytes). Returns (content type, body)."""
    body = b""
    for name, filename, data in fields:
        disposition = f'form-data; name="{name}"'
        if filename is not None:
            disposition += f'; filename="{filename}"'
        body += (f"--{boundary}\r\nContent-Disposition: {disposition}\r\n"
                 "Content-Type: audio/wav\r\n\r\n").encode() + data + b"\r\n"
    body += f"--{boundary}--\r\n".encode()
    return f"multipart/form-data; boundary={boundary}", body


class Reply:
    def __init__(self, status, body):
        self.status = status
        self.body = body

    def json(self):
        import json
        return json.loads(self.body)


class LiveService:
    def __init__(self, module, port):
        self.module = module
        self.port = port

    def request(self, method, path, body=None, headers=None, host=SERVICE_HOST, timeout=30, token=True):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
            if host is not None:
                connection.putheader("Host", host)
            if token is True:
                token = self.module.test_token
            if token:
                connection.putheader(TOKEN_HEADER, token)
            for name, value in (headers or {}).items():
                connection.putheader(name, value)
            if body is not None:
                connection.putheader("Content-Length", str(len(body)))
            connection.endheaders(body)
            response = connection.getresponse()
            return Reply(response.status, response.read())
        finally:
            connection.close()

    def get(self, path, **options):
        return self.request("GET", path, **options)

    def transcribe(self, data=None, filename="audio.wav", query="", fields=None, **options):
        if fields is None:
            fields = [("file", filename, wav_bytes() if data is None else data)]
        content_type, body = multipart(fields)
        headers = {"Content-Type": content_type, **options.pop("headers", {})}
        return self.request("POST", "/transcribe" + query, body=body, headers=headers, **options)


@pytest.fixture
def upload_dir(tmp_path, monkeypatch):
    """The temporary folder the service writes uploads into, empty at the start."""
    folder = tmp_path / "uploads"
    folder.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(folder))
    return folder


@pytest.fixture
def service(upload_dir, tmp_path, monkeypatch):
    for name in ("VANTU_STANDIN_TEXT", "VANTU_STANDIN_LOAD_SECONDS", "VANTU_STANDIN_TRANSCRIBE_SECONDS",
                 "VANTU_STANDIN_FAIL", "VANTU_STANDIN_LOG"):
        monkeypatch.delenv(name, raising=False)
    parakeet_mlx.parakeet.load_audio = _original_load_audio
    parakeet_mlx.loads.clear()
    faster_whisper.loads.clear()
    module = load_service_module(tmp_path / "asr-service")
    server, thread, sock = serve(module)
    yield LiveService(module, sock.getsockname()[1])
    server.should_exit = True
    thread.join(30)
    sock.close()
    parakeet_mlx.parakeet.load_audio = _original_load_audio


def wait_until(condition, what, seconds=30):
    deadline = time.monotonic() + seconds
    while not condition():
        assert time.monotonic() < deadline, f"timed out waiting for {what}"
        time.sleep(0.005)


def standin_env():
    env = dict(os.environ)
    env["PYTHONPATH"] = str(STANDINS)
    return env


# Files opened anywhere in this process, while a recorder is listening (audit hooks cannot be
# removed, so one hook serves every test).
_open_recorders = []


def _audit(event, args):
    if event == "open" and _open_recorders:
        path = args[0]
        if isinstance(path, bytes):
            path = os.fsdecode(path)
        for recorder in list(_open_recorders):
            recorder.append(path)


sys.addaudithook(_audit)


class OpenedFiles:
    """Collects the paths opened while it is entered."""

    def __init__(self):
        self.paths = []

    def __enter__(self):
        _open_recorders.append(self.paths)
        return self

    def __exit__(self, *exc):
        _open_recorders.remove(self.paths)
        return False
