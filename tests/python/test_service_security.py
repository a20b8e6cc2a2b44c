"""Who may use the speech service and what it takes: the install's secret on every request,
nothing but our own WAV, and bounds on body, audio and connections."""

import http.client
import json
import os
import socket
import struct
import subprocess
import sys
import time

import pytest

import faster_whisper
import parakeet_mlx
from conftest import (TOKEN_HEADER, OpenedFiles, load_service_module, make_service_folder, multipart, serve,
                      standin_env, wait_until, wav_bytes)


# --- the install's secret ------------------------------------------------------------------

ROUTES = ["/health", "/ready", "/transcribe", "/transcribe?engine=whisper", "/docs", "/redoc", "/openapi.json",
          "/nonexistent"]


def _ask(service, path, **options):
    if path.startswith("/transcribe"):
        return service.transcribe(query=path[len("/transcribe"):], **options)
    return service.get(path, **options)


@pytest.mark.parametrize("token", [None, "", "0" * 64, "another-install", "TOKEN-UPPER"], ids=repr)
@pytest.mark.parametrize("path", ROUTES)
def test_a_request_without_the_installs_secret_is_refused_before_any_route(service, path, token):
    if token == "TOKEN-UPPER":
        token = service.module.test_token.upper()
    reply = _ask(service, path, token=token)
    assert reply.status == 403, reply.body
    assert parakeet_mlx.loads == [] and faster_whisper.loads == []
    assert service.get("/ready").json() == {"parakeet": False, "whisper": False}


def test_the_secret_of_another_install_is_refused(service, tmp_path):
    other = load_service_module(tmp_path / "other-install")
    assert other.test_token != service.module.test_token
    assert service.get("/health", token=other.test_token).status == 403
    assert service.get("/health").status == 200


def test_two_secret_headers_are_refused_even_when_one_is_right(service):
    reply = service.get("/health", token=None, headers={TOKEN_HEADER: service.module.test_token,
                                                        TOKEN_HEADER.lower(): "0" * 64})
    assert reply.status in (400, 403)


@pytest.mark.parametrize("path", ["/docs", "/redoc", "/openapi.json", "/docs/oauth2-redirect"])
def test_the_frameworks_documentation_pages_are_not_served_even_with_the_secret(service, path):
    assert service.get(path).status == 404


@pytest.mark.parametrize("content", [None, "", "short", "not hex " * 8, "g" * 64], ids=repr)
def test_without_a_usable_secret_file_the_service_serves_nobody(tmp_path, content):
    folder = tmp_path / "asr-service"
    make_service_folder(folder, token=False)
    if content is not None:
        (folder / ".service-token").write_text(content)
    module = load_service_module(folder, token=False)
    assert module.SERVICE_TOKEN is None
    server, thread, sock = serve(module)
    try:
        for token in (None, "", content or "x"):
            connection = http.client.HTTPConnection("127.0.0.1", sock.getsockname()[1], timeout=30)
            headers = {"Host": "127.0.0.1:8721"}
            if token is not None:
                headers[TOKEN_HEADER] = token
            connection.request("GET", "/health", headers=headers)
            assert connection.getresponse().status == 403
            connection.close()
    finally:
        server.should_exit = True
        thread.join(30)
        sock.close()


def test_run_as_a_program_without_a_secret_it_exits_and_says_why(tmp_path):
    folder = tmp_path / "asr-service"
    make_service_folder(folder, token=False)
    result = subprocess.run([sys.executable, "main.py"], cwd=folder, env=standin_env(), capture_output=True,
                            text=True, timeout=60)
    assert result.returncode != 0
    assert ".service-token" in result.stderr


# --- only our own WAV -------------------------------------------------------------------------

def _riff(fmt_body, data, tag_chunks=b""):
    chunks = b"fmt " + struct.pack("<I", len(fmt_body)) + fmt_body + tag_chunks
    chunks += b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks


def _mp3_in_wav():
    # What converters write for MP3 in a WAV container: format tag 0x55, then MPEG frames.
    fmt = struct.pack("<HHIIHH", 0x55, 1, 16000, 2000, 1, 0) + struct.pack("<HHIHHH", 12, 1, 2, 144, 1, 0)
    frame = b"\xff\xf3\x44\xc4" + b"\x00" * 140
    return _riff(fmt, frame * 50)


def _hls(secret):
    return (f"#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\nfile:{secret}\n"
            "#EXT-X-ENDLIST\n").encode()


def _ffconcat(secret):
    return f"ffconcat version 1.0\nfile '{secret}'\n".encode()


NOT_OUR_WAV = {
    "HLS playlist as .m3u8": lambda secret: ("list.m3u8", _hls(secret)),
    "HLS playlist as .wav": lambda secret: ("audio.wav", _hls(secret)),
    "ffconcat list": lambda secret: ("audio.wav", _ffconcat(secret)),
    "garbage": lambda secret: ("audio.wav", bytes(range(256)) * 40),
    "WAV header over MP3": lambda secret: ("audio.wav", _mp3_in_wav()),
    "RIFF of another kind": lambda secret: ("audio.wav", b"RIFF" + struct.pack("<I", 100) + b"AVI " + b"\0" * 96),
    "WAV without a format chunk": lambda secret: ("audio.wav", b"RIFF" + struct.pack("<I", 12) + b"WAVE"
                                                  + b"data" + struct.pack("<I", 0)),
}


@pytest.fixture
def secret_media(tmp_path):
    """Another media file of the user's, which no upload may make the service read."""
    path = tmp_path / "private" / "voice-memo.wav"
    path.parent.mkdir()
    path.write_bytes(wav_bytes(seconds=2.0))
    return str(path)


@pytest.mark.parametrize("engine", ["whisper", "parakeet"])
@pytest.mark.parametrize("case", sorted(NOT_OUR_WAV))
def test_an_upload_that_is_not_our_wav_gets_the_error_reply_and_opens_nothing_else(service, upload_dir, secret_media,
                                                                                 engine, case):
    # Both models loaded first, so nothing opened below is a first import or a model load.
    for warm in ("parakeet", "whisper"):
        assert "error" not in service.transcribe(query=f"?engine={warm}").json()
    filename, data = NOT_OUR_WAV[case](secret_media)
    with OpenedFiles() as opened:
        reply = service.transcribe(data, filename=filename, query=f"?engine={engine}")
    assert reply.status == 200
    body = reply.json()
    assert body["text"] == "" and body["error"], body
    assert secret_media not in opened.paths
    # tempfile may look at its folder; everything else opened is the one temporary copy.
    files = {p for p in opened.paths if p != str(upload_dir)}
    assert len(files) == 1, f"the service opened {sorted(map(str, files))}"
    (copy,) = files
    assert isinstance(copy, str) and os.path.dirname(copy) == str(upload_dir) and copy.endswith(".wav")
    assert list(upload_dir.iterdir()) == []


def test_whisper_is_given_samples_not_a_path(service, tmp_path, monkeypatch):
    log = tmp_path / "calls.jsonl"
    monkeypatch.setenv("VANTU_STANDIN_LOG", str(log))
    assert service.transcribe(wav_bytes(seconds=1.0, rate=32000), query="?engine=whisper").json() == {
        "text": "stand-in transcript of 1.0 seconds"}
    (call,) = [json.loads(line) for line in log.read_text().splitlines() if '"transcribe"' in line]
    assert call["audio"] == "samples" and call["samples"] == 16000 and call["dtype"] == "float32"


def test_chunks_besides_format_and_data_are_skipped_with_their_padding(service):
    fmt = struct.pack("<HHIIHH", 1, 1, 16000, 32000, 2, 16)
    odd = b"LIST" + struct.pack("<I", 3) + b"abc\0"
    reply = service.transcribe(_riff(fmt, b"\0\0" * 16000, tag_chunks=odd))
    assert reply.json() == {"text": "stand-in transcript of 1.0 seconds"}


# --- bounds -----------------------------------------------------------------------------------

def _header(rate, frames, channels=1, body_frames=None):
    """A WAV whose header says `rate` and `frames`, holding body_frames frames (default: all)."""
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * 2, channels * 2, 16)
    data = b"\0\0" * channels * (frames if body_frames is None else body_frames)
    wav = bytearray(_riff(fmt, data))
    wav[40:44] = struct.pack("<I", frames * channels * 2)
    return bytes(wav)


BOUNDS = {
    "1 Hz header, 20 KB": (_header(1, 10000), "sample rate"),
    "7999 Hz": (_header(7999, 8000), "sample rate"),
    "48001 Hz": (_header(48001, 8000), "sample rate"),
    "200 kHz": (_header(200000, 8000), "sample rate"),
    "0 frames": (_header(16000, 0), "no audio"),
    "1 frame": (_header(16000, 1), "no audio"),
    "6 minutes and a frame at 8 kHz": (_header(8000, 8000 * 360 + 1), "6 minutes"),
    "stereo 6 minutes and a frame at 8 kHz": (_header(8000, 8000 * 360 + 1, channels=2), "6 minutes"),
    "9 channels": (_header(16000, 100, channels=9), "inconsistent"),
}


@pytest.mark.parametrize("engine", ["parakeet", "whisper"])
@pytest.mark.parametrize("case", sorted(BOUNDS))
def test_audio_outside_the_bounds_gets_the_error_reply_without_a_model_load(service, upload_dir, engine, case):
    data, reason = BOUNDS[case]
    reply = service.transcribe(data, query=f"?engine={engine}")
    assert reply.status == 200
    body = reply.json()
    assert body["text"] == "" and reason in body["error"], body
    assert parakeet_mlx.loads == [] and faster_whisper.loads == []
    assert list(upload_dir.iterdir()) == []


@pytest.mark.parametrize("rate, frames, seconds", [(8000, 2, 0.0), (8000, 8000 * 360, 360.0), (48000, 48000, 1.0),
                                                   (44100, 44100, 1.0)])
def test_audio_at_the_edges_of_the_bounds_is_transcribed(service, rate, frames, seconds):
    reply = service.transcribe(_header(rate, frames))
    assert reply.json() == {"text": f"stand-in transcript of {seconds:.1f} seconds"}


def _raw_connection(service, timeout=30):
    sock = socket.create_connection(("127.0.0.1", service.port), timeout=timeout)
    return sock


def _read_status(sock):
    reply = b""
    while b"\r\n" not in reply:
        chunk = sock.recv(4096)
        if not chunk:
            break
        reply += chunk
    return int(reply.split(b" ")[1]) if reply.startswith(b"HTTP/1.1 ") else None


def _head(service, length=None, chunked=False):
    content_type, _ = multipart([])
    lines = [b"POST /transcribe HTTP/1.1", b"Host: 127.0.0.1:8721",
             f"{TOKEN_HEADER}: {service.module.test_token}".encode(), f"Content-Type: {content_type}".encode()]
    if length is not None:
        lines.append(f"Content-Length: {length}".encode())
    if chunked:
        lines.append(b"Transfer-Encoding: chunked")
    return b"\r\n".join(lines) + b"\r\n\r\n"


def test_a_body_declared_larger_than_32_mb_is_refused_before_it_is_read(service, upload_dir):
    sock = _raw_connection(service)
    try:
        sock.sendall(_head(service, length=32 * 1024 * 1024 + 1))
        assert _read_status(sock) == 413
    finally:
        sock.close()
    assert list(upload_dir.iterdir()) == []
    assert service.get("/health").status == 200


def test_a_body_that_grows_past_32_mb_without_a_declared_length_is_refused(service, upload_dir):
    content_type, _ = multipart([])
    boundary = content_type.split("boundary=")[1]
    sock = _raw_connection(service)
    status = None
    try:
        sock.sendall(_head(service, chunked=True))
        first = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
                 "Content-Type: audio/wav\r\n\r\n").encode() + _header(16000, 16000)
        block = b"\0" * (1024 * 1024)
        try:
            sock.sendall(b"%x\r\n%s\r\n" % (len(first), first))
            for _ in range(40):
                sock.sendall(b"%x\r\n%s\r\n" % (len(block), block))
        except (BrokenPipeError, ConnectionResetError):
            pass  # it stopped reading: the answer is waiting
        status = _read_status(sock)
    finally:
        sock.close()
    assert status == 413
    wait_until(lambda: list(upload_dir.iterdir()) == [], "the partial upload to be removed")


def test_the_upload_goes_to_the_temporary_file_as_it_arrives(service, upload_dir):
    data = _header(16000, 16000 * 30)  # 30 seconds, about 1 MB
    content_type, body = multipart([("file", "audio.wav", data)])
    half = len(body) // 2
    connection = http.client.HTTPConnection("127.0.0.1", service.port, timeout=30)
    connection.putrequest("POST", "/transcribe", skip_host=True, skip_accept_encoding=True)
    for name, value in (("Host", "127.0.0.1:8721"), (TOKEN_HEADER, service.module.test_token),
                        ("Content-Type", content_type), ("Content-Length", str(len(body)))):
        connection.putheader(name, value)
    connection.endheaders()
    connection.send(body[:half])
    # Half the body is on disk before the rest has been sent.
    wait_until(lambda: sum(p.stat().st_size for p in upload_dir.iterdir()) >= half - 4096, "the upload on disk")
    (path,) = list(upload_dir.iterdir())
    assert path.suffix == ".wav" and oct(path.stat().st_mode & 0o777) == "0o600"
    connection.send(body[half:])
    assert json.loads(connection.getresponse().read()) == {"text": "stand-in transcript of 30.0 seconds"}
    connection.close()
    assert list(upload_dir.iterdir()) == []


def test_connections_that_send_no_request_are_closed_and_their_number_is_capped(service, monkeypatch):
    monkeypatch.setattr(service.module, "REQUEST_HEAD_SECONDS", 0.5)
    monkeypatch.setattr(service.module, "MAX_CONNECTIONS", 8)
    tricklers = []
    try:
        for _ in range(20):
            sock = _raw_connection(service)
            sock.sendall(b"GET /health HTTP/1.1\r\nHost: 127.0")  # and then nothing
            tricklers.append(sock)
        # Every one of them ends: those over the cap at once, the others at the head deadline.
        for sock in tricklers:
            try:
                assert sock.recv(4096) == b""
            except ConnectionResetError:
                pass
        assert service.get("/health").status == 200
    finally:
        for sock in tricklers:
            sock.close()


def test_a_stalled_upload_is_given_up(service, upload_dir, monkeypatch):
    monkeypatch.setattr(service.module, "UPLOAD_STALL_SECONDS", 0.5)
    sock = _raw_connection(service)
    try:
        sock.sendall(_head(service, length=100000) + b"--vantu")
        assert _read_status(sock) == 408
    finally:
        sock.close()
    assert list(upload_dir.iterdir()) == []
