"""Local speech-to-text service for vantu dictate.

Runs Parakeet (MLX) and Whisper (CTranslate2) behind a small HTTP API on the loopback
interface. Models load on first use and stay resident until the process ends.
"""

import asyncio
import hmac
import os
import re
import struct
import sys
import tempfile
import threading
from typing import Optional

import numpy as np
import uvicorn
from fastapi import FastAPI, Request
from fastapi.responses import JSONResponse
from starlette.concurrency import run_in_threadpool
from uvicorn.protocols.http.h11_impl import H11Protocol

try:
    from python_multipart.multipart import MultipartParser, parse_options_header
except ImportError:  # python-multipart before 0.0.13, as Debian 12 ships it
    from multipart.multipart import MultipartParser, parse_options_header

HOST = "127.0.0.1"
PORT = 8721
PARAKEET_REPO = "mlx-community/parakeet-tdt-0.6b-v3"
CHINESE_PROMPT = "以下是普通话的句子。"
MODEL_RATE = 16000

# Only requests addressed to this service by its own loopback name are served: a web page in
# the user's browser reaching 127.0.0.1 (DNS rebinding, cross-site form posts) carries another
# Host or an Origin header.
ALLOWED_HOSTS = {f"127.0.0.1:{PORT}", f"localhost:{PORT}"}

# Every request carries the install's secret, which only the user's own files hold: other
# users and sandboxed programs reach the loopback port too.
SERVICE_FOLDER = os.path.dirname(os.path.abspath(__file__))
TOKEN_FILE = ".service-token"
TOKEN_HEADER = b"x-vantu-service-token"

# Five minutes of 16 kHz mono is about 10 MB; nothing the app sends comes near this.
MAX_BODY_BYTES = 32 * 1024 * 1024
MIN_SAMPLE_RATE = 8000
MAX_SAMPLE_RATE = 48000
MAX_CHANNELS = 8
MAX_AUDIO_SECONDS = 6 * 60
# Chunks a WAV may carry besides its format and data before either is given up on.
MAX_WAV_CHUNKS = 64

# Connections: a bounded number, and each must send a request within a short time, so
# connections that trickle or idle cannot use up the process's descriptors.
MAX_CONNECTIONS = 64
REQUEST_HEAD_SECONDS = 10.0
UPLOAD_STALL_SECONDS = 10.0
KEEP_ALIVE_SECONDS = 5

_parakeet_model = None
_whisper_model = None
# One lock for both models: each load may be a download of gigabytes, and warm-up, keep-warm
# and a dictation can ask at the same moment.
_load_lock = threading.Lock()


def _read_token(folder):
    """The install's secret, or None when the folder holds none that is usable."""
    try:
        with open(os.path.join(folder, TOKEN_FILE), "rb") as handle:
            text = handle.read(1024).strip()
    except OSError:
        return None
    return text if re.fullmatch(rb"[0-9a-f]{32,256}", text) else None


SERVICE_TOKEN = _read_token(SERVICE_FOLDER)


def _refusal(status, detail):
    return JSONResponse({"detail": detail}, status_code=status)


class OwnRequestsOnly:
    """Refuses, before any route runs, requests that are not the app's own: another Host, an
    Origin, or no matching secret; and bodies larger than the service ever takes."""

    def __init__(self, app):
        self.app = app

    async def __call__(self, scope, receive, send):
        if scope["type"] == "websocket":
            await send({"type": "websocket.close", "code": 1008})
            return
        if scope["type"] == "http":
            headers = scope["headers"]
            if not _is_own_request(headers) or not _carries_token(headers):
                await _refusal(403, "forbidden")(scope, receive, send)
                return
            if _declared_length(headers) > MAX_BODY_BYTES:
                await _refusal(413, "the upload is too large")(scope, receive, send)
                return
        await self.app(scope, receive, send)


def _is_own_request(headers):
    hosts = [value for name, value in headers if name.lower() == b"host"]
    if len(hosts) != 1:
        return False
    if any(name.lower() == b"origin" for name, _ in headers):
        return False
    return hosts[0].decode("latin-1").lower() in ALLOWED_HOSTS


def _carries_token(headers):
    if SERVICE_TOKEN is None:
        return False
    given = [value for name, value in headers if name.lower() == TOKEN_HEADER]
    return len(given) == 1 and hmac.compare_digest(given[0].strip(), SERVICE_TOKEN)


def _declared_length(headers):
    for name, value in headers:
        if name.lower() == b"content-length":
            try:
                return int(value)
            except ValueError:
                return MAX_BODY_BYTES + 1
    return 0


app = FastAPI(docs_url=None, redoc_url=None, openapi_url=None)
app.add_middleware(OwnRequestsOnly)


class WavFormat:
    def __init__(self, rate, channels, frames, data_offset):
        self.rate = rate
        self.channels = channels
        self.frames = frames
        self.data_offset = data_offset


def _read_wav_format(handle):
    """Checks that the file is a RIFF/WAVE of 16-bit PCM within the service's bounds and says
    where its samples are. Nothing else is ever decoded: other formats get no further."""
    head = handle.read(12)
    if len(head) < 12 or head[:4] != b"RIFF" or head[8:12] != b"WAVE":
        raise ValueError("expected a RIFF/WAVE file")
    fmt = None
    for _ in range(MAX_WAV_CHUNKS):
        chunk = handle.read(8)
        if len(chunk) < 8:
            break
        name, size = chunk[:4], struct.unpack("<I", chunk[4:])[0]
        if name == b"fmt ":
            if size < 16 or size > 64:
                raise ValueError("the WAV format chunk is malformed")
            body = handle.read(size)
            if len(body) < size:
                raise ValueError("the WAV format chunk is cut off")
            tag, channels, rate, byte_rate, align, bits = struct.unpack("<HHIIHH", body[:16])
            if tag != 1:
                raise ValueError(f"expected PCM WAV, not format {tag}")
            if bits != 16:
                raise ValueError("expected 16-bit PCM WAV")
            if not 1 <= channels <= MAX_CHANNELS or align != channels * 2 or byte_rate != rate * align:
                raise ValueError("the WAV format chunk is inconsistent")
            if not MIN_SAMPLE_RATE <= rate <= MAX_SAMPLE_RATE:
                raise ValueError(f"sample rate {rate} Hz is outside {MIN_SAMPLE_RATE}-{MAX_SAMPLE_RATE} Hz")
            fmt = (rate, channels)
            if size & 1:
                handle.seek(1, os.SEEK_CUR)
        elif name == b"data":
            if fmt is None:
                raise ValueError("the WAV data comes before its format")
            rate, channels = fmt
            offset = handle.tell()
            available = handle.seek(0, os.SEEK_END) - offset
            if size > available:
                raise ValueError("WAV data is shorter than its header says")
            frames = size // (channels * 2)
            if frames < 2:
                raise ValueError("the recording holds no audio")
            if frames > MAX_AUDIO_SECONDS * rate:
                raise ValueError(f"the recording is longer than {MAX_AUDIO_SECONDS // 60} minutes")
            return WavFormat(rate, channels, frames, offset)
        else:
            # Chunks are word-aligned: an odd size is followed by a pad byte.
            handle.seek(size + (size & 1), os.SEEK_CUR)
    raise ValueError("the WAV file holds no audio data")


# Samples resampled per step: bounds the temporaries of the interpolation.
RESAMPLE_STEP = 1 << 20


def _read_wav_samples(filename, sampling_rate):
    """A 16-bit PCM WAV as mono float32 samples at sampling_rate, without ffmpeg. Works in
    float32 throughout, so memory stays a small multiple of the file."""
    with open(filename, "rb") as handle:
        wav = _read_wav_format(handle)
        handle.seek(wav.data_offset)
        frames = handle.read(wav.frames * wav.channels * 2)
    pcm = np.frombuffer(frames, dtype="<i2")
    if wav.channels > 1:
        samples = pcm.reshape(-1, wav.channels).mean(axis=1, dtype=np.float32)
    else:
        samples = pcm.astype(np.float32)
    del pcm, frames
    samples /= np.float32(32768.0)
    if wav.rate != sampling_rate:
        samples = _resample_linearly(samples, int(round(samples.size * sampling_rate / wav.rate)))
    return samples


def _resample_linearly(samples, count):
    """np.interp of the samples at `count` points spread evenly from the first index to the
    last, both included, done a step at a time."""
    out = np.empty(count, dtype=np.float32)
    last = samples.size - 1
    scale = last / (count - 1) if count > 1 else 0.0
    for start in range(0, count, RESAMPLE_STEP):
        positions = np.arange(start, min(count, start + RESAMPLE_STEP), dtype=np.float64) * scale
        left = np.minimum(positions.astype(np.int64), max(last - 1, 0))
        fraction = positions - left
        right = np.minimum(left + 1, last)
        out[start:start + positions.size] = samples[left] * (1.0 - fraction) + samples[right] * fraction
    return out


def _load_wav(filename, sampling_rate, dtype=None):
    """Parakeet's audio loader: the service's WAV reader, as an MLX array."""
    import mlx.core as mx

    # The model's log-mel step needs float32, whatever dtype asks for.
    return mx.array(_read_wav_samples(str(filename), sampling_rate), dtype=mx.float32)


def get_parakeet_model():
    global _parakeet_model
    if _parakeet_model is not None:
        return _parakeet_model
    with _load_lock:
        if _parakeet_model is None:
            import parakeet_mlx
            import parakeet_mlx.parakeet

            # Its transcription looks the loader up by this name; the package's own calls ffmpeg.
            parakeet_mlx.parakeet.load_audio = _load_wav
            _parakeet_model = parakeet_mlx.from_pretrained(PARAKEET_REPO)
    return _parakeet_model


def get_whisper_model():
    global _whisper_model
    if _whisper_model is not None:
        return _whisper_model
    with _load_lock:
        if _whisper_model is None:
            from faster_whisper import WhisperModel

            _whisper_model = WhisperModel("small", device="cpu", compute_type="int8")
    return _whisper_model


def _transcribe_file(path, engine, language):
    # Checked before any model is asked for: an upload that is not our WAV never costs a model
    # load. Whisper gets samples, never a path its own decoder (FFmpeg) would open; Parakeet
    # reads the path through the service's loader.
    if engine == "whisper":
        samples = _read_wav_samples(path, MODEL_RATE)
        model = get_whisper_model()
        # Steers Mandarin to Simplified characters, which Whisper often writes as Traditional.
        prompt = CHINESE_PROMPT if language == "zh" else None
        segments, _ = model.transcribe(samples, language=language or None, initial_prompt=prompt)
        return " ".join(segment.text.strip() for segment in segments).strip()
    with open(path, "rb") as handle:
        _read_wav_format(handle)
    model = get_parakeet_model()
    return model.transcribe(path).text.strip()


class UploadRefused(Exception):
    def __init__(self, status, detail):
        super().__init__(detail)
        self.status = status


class _UploadWriter:
    """Feeds a multipart body to the streaming parser, writing the field "file" straight
    into a new temporary .wav file; nothing of it is held in memory."""

    def __init__(self):
        self.path = None
        self.handle = None
        self.found = False
        self._writing = False
        self._header_name = b""
        self._header_value = b""
        self._disposition = b""

    def callbacks(self):
        return {
            "on_part_begin": self._part_begin,
            "on_part_data": self._part_data,
            "on_part_end": self._part_end,
            "on_header_field": self._header_field,
            "on_header_value": self._header_value_part,
            "on_header_end": self._header_end,
            "on_headers_finished": self._headers_finished,
        }

    def _part_begin(self):
        self._disposition = b""
        self._writing = False

    def _header_field(self, data, start, end):
        self._header_name += data[start:end]

    def _header_value_part(self, data, start, end):
        self._header_value += data[start:end]

    def _header_end(self):
        if self._header_name.strip().lower() == b"content-disposition":
            self._disposition = self._header_value
        self._header_name = b""
        self._header_value = b""

    def _headers_finished(self):
        _, options = parse_options_header(self._disposition)
        if options.get(b"name") != b"file" or b"filename" not in options:
            return
        if self.found:
            raise UploadRefused(422, "more than one file field")
        self.found = True
        self._writing = True
        # Always .wav, whatever name came with the upload.
        self.handle = tempfile.NamedTemporaryFile(suffix=".wav", delete=False)
        self.path = self.handle.name

    def _part_data(self, data, start, end):
        if self._writing:
            self.handle.write(data[start:end])

    def _part_end(self):
        self._writing = False

    def close(self):
        if self.handle is not None:
            self.handle.close()
            self.handle = None

    def discard(self):
        self.close()
        _remove(self.path)
        self.path = None


async def _receive_upload(request):
    """The uploaded file's temporary path; raises UploadRefused for a body that is too large,
    stalls, or is not a multipart form with a file field "file"."""
    content_type, options = parse_options_header(request.headers.get("content-type", ""))
    boundary = options.get(b"boundary")
    if content_type != b"multipart/form-data" or not boundary:
        raise UploadRefused(422, "expected a multipart form with the field file")
    writer = _UploadWriter()
    parser = MultipartParser(boundary, writer.callbacks())
    received = 0
    chunks = request.stream().__aiter__()
    try:
        while True:
            try:
                chunk = await asyncio.wait_for(chunks.__anext__(), UPLOAD_STALL_SECONDS)
            except StopAsyncIteration:
                break
            except asyncio.TimeoutError:
                raise UploadRefused(408, "the upload stalled")
            received += len(chunk)
            if received > MAX_BODY_BYTES:
                raise UploadRefused(413, "the upload is too large")
            if chunk:
                parser.write(chunk)
        parser.finalize()
        if not writer.found:
            raise UploadRefused(422, "the form has no file field")
        writer.close()
        return writer.path
    except UploadRefused:
        writer.discard()
        raise
    except Exception:
        writer.discard()
        raise UploadRefused(422, "the multipart form is malformed")


def _remove(path):
    if path is None:
        return
    try:
        os.remove(path)
    except OSError:
        pass


@app.get("/health")
def health():
    return {"status": "ok"}


@app.get("/ready")
def ready():
    return {"parakeet": _parakeet_model is not None, "whisper": _whisper_model is not None}


@app.post("/transcribe")
async def transcribe(request: Request, engine: str = "parakeet", language: Optional[str] = None):
    try:
        path = await _receive_upload(request)
    except UploadRefused as refusal:
        return _refusal(refusal.status, str(refusal))
    try:
        # Decoding and the models block: on the framework's worker threads, so /health keeps
        # answering during a model load.
        return {"text": await run_in_threadpool(_transcribe_file, path, engine, language)}
    except Exception as error:
        # An empty message would read as success to the client: name the error instead.
        return {"text": "", "error": str(error) or type(error).__name__}
    finally:
        _remove(path)


class BoundedH11Protocol(H11Protocol):
    """uvicorn's HTTP/1.1 protocol with a cap on open connections and a deadline for each
    request's head: uvicorn itself waits for ever on a connection that has not sent one."""

    def connection_made(self, transport):
        self._admitted = len(self.connections) < MAX_CONNECTIONS
        if not self._admitted:
            transport.abort()
            return
        super().connection_made(transport)
        self._arm_head_deadline()

    def connection_lost(self, exc):
        if self._admitted:
            super().connection_lost(exc)

    def data_received(self, data):
        if self._admitted:
            super().data_received(data)

    def on_response_complete(self):
        super().on_response_complete()
        self._arm_head_deadline()

    def _arm_head_deadline(self):
        self.loop.call_later(REQUEST_HEAD_SECONDS, self._head_deadline_passed, self.cycle)

    def _head_deadline_passed(self, cycle_then):
        # No new request has begun since the deadline was set, and none is being answered.
        if self.cycle is cycle_then and (cycle_then is None or cycle_then.response_complete):
            if self.transport is not None and not self.transport.is_closing():
                self.transport.close()


def server_options():
    return {
        "host": HOST,
        "port": PORT,
        "log_level": "warning",
        "http": BoundedH11Protocol,
        "limit_concurrency": MAX_CONNECTIONS,
        "timeout_keep_alive": KEEP_ALIVE_SECONDS,
        "backlog": MAX_CONNECTIONS,
    }


if __name__ == "__main__":
    if SERVICE_TOKEN is None:
        sys.exit(f"no usable {TOKEN_FILE} in {SERVICE_FOLDER}: the app writes it when it installs the service")
    uvicorn.run(app, **server_options())
