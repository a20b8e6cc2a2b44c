"""Local speech-to-text service for vantu dictate.

Runs Parakeet (MLX) and Whisper (CTranslate2) behind a small HTTP API on the loopback
interface. Models load on first use and stay resident until the process ends.
"""

import os
import re
import tempfile
import threading
import wave
from typing import Optional

import numpy as np
import uvicorn
from fastapi import FastAPI, File, UploadFile
from fastapi.responses import JSONResponse

HOST = "127.0.0.1"
PORT = 8721
PARAKEET_REPO = "mlx-community/parakeet-tdt-0.6b-v3"
CHINESE_PROMPT = "以下是普通话的句子。"

# Only requests addressed to this service by its own loopback name are served: a web page in
# the user's browser reaching 127.0.0.1 (DNS rebinding, cross-site form posts) carries another
# Host or an Origin header.
ALLOWED_HOSTS = {f"127.0.0.1:{PORT}", f"localhost:{PORT}"}

# The upload's file name only picks the temporary file's suffix.
SAFE_SUFFIX = re.compile(r"\.[A-Za-z0-9]{1,8}")

_parakeet_model = None
_whisper_model = None
# One lock for both models: each load may be a download of gigabytes, and warm-up, keep-warm
# and a dictation can ask at the same moment.
_load_lock = threading.Lock()


class LoopbackOnly:
    """Refuses, before any route runs, requests not meant for this loopback service."""

    def __init__(self, app):
        self.app = app

    async def __call__(self, scope, receive, send):
        if scope["type"] in ("http", "websocket") and not _is_own_request(scope["headers"]):
            if scope["type"] == "websocket":
                await send({"type": "websocket.close", "code": 1008})
                return
            response = JSONResponse({"detail": "forbidden"}, status_code=403)
            await response(scope, receive, send)
            return
        await self.app(scope, receive, send)


def _is_own_request(headers):
    hosts = [value for name, value in headers if name.lower() == b"host"]
    if len(hosts) != 1:
        return False
    if any(name.lower() == b"origin" for name, _ in headers):
        return False
    return hosts[0].decode("latin-1").lower() in ALLOWED_HOSTS


app = FastAPI()
app.add_middleware(LoopbackOnly)


def _load_wav(filename, sampling_rate, dtype=None):
    """Reads a 16-bit PCM WAV as mono float32 at sampling_rate, without ffmpeg."""
    import mlx.core as mx

    with wave.open(str(filename), "rb") as wav:
        rate = wav.getframerate()
        channels = wav.getnchannels()
        width = wav.getsampwidth()
        expected = wav.getnframes()
        frames = wav.readframes(expected)
    if width != 2:
        raise ValueError("expected 16-bit PCM WAV")
    if channels < 1 or len(frames) != expected * channels * width:
        raise ValueError("WAV data is shorter than its header says")
    samples = np.frombuffer(frames, dtype="<i2").astype(np.float32) / 32768.0
    if channels > 1:
        samples = samples.reshape(-1, channels).mean(axis=1)
    if rate != sampling_rate and samples.size > 0:
        count = int(round(samples.size * sampling_rate / rate))
        positions = np.linspace(0, samples.size - 1, count)
        samples = np.interp(positions, np.arange(samples.size), samples)
    # The model's log-mel step needs float32, whatever dtype asks for.
    return mx.array(np.asarray(samples, dtype=np.float32), dtype=mx.float32)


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


def _suffix_for(filename):
    suffix = os.path.splitext(filename or "audio.wav")[1]
    return suffix if SAFE_SUFFIX.fullmatch(suffix) else ".wav"


def _transcribe_file(path, engine, language):
    if engine == "whisper":
        model = get_whisper_model()
        # Steers Mandarin to Simplified characters, which Whisper often writes as Traditional.
        prompt = CHINESE_PROMPT if language == "zh" else None
        segments, _ = model.transcribe(path, language=language or None, initial_prompt=prompt)
        return " ".join(segment.text.strip() for segment in segments).strip()
    model = get_parakeet_model()
    return model.transcribe(path).text.strip()


@app.get("/health")
def health():
    return {"status": "ok"}


@app.get("/ready")
def ready():
    return {"parakeet": _parakeet_model is not None, "whisper": _whisper_model is not None}


@app.post("/transcribe")
def transcribe(file: UploadFile = File(...), engine: str = "parakeet", language: Optional[str] = None):
    data = file.file.read()
    suffix = _suffix_for(file.filename)
    path = None
    try:
        with tempfile.NamedTemporaryFile(suffix=suffix, delete=False) as handle:
            path = handle.name
            handle.write(data)
        return {"text": _transcribe_file(path, engine, language)}
    except Exception as error:
        # An empty message would read as success to the client: name the error instead.
        return {"text": "", "error": str(error) or type(error).__name__}
    finally:
        if path is not None:
            try:
                os.remove(path)
            except OSError:
                pass


if __name__ == "__main__":
    uvicorn.run(app, host=HOST, port=PORT, log_level="warning")
