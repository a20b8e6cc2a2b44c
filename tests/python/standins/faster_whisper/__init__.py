"""Stand-in for faster_whisper. Like the real package, transcribe takes samples (float32 at
16 kHz) or a path; a path is decoded the way the real one decodes it with PyAV/FFmpeg as far
as files go: a playlist or concat list is followed to the files it names."""

import os
import re
import wave
from collections import namedtuple

import numpy as np

import standin_control

Segment = namedtuple("Segment", "start end text")
TranscriptionInfo = namedtuple("TranscriptionInfo", "language duration")

loads = []

SAMPLE_RATE = 16000


def _listed_files(text, folder):
    """The media files an HLS playlist or an ffconcat list names, as FFmpeg's readers open them."""
    names = []
    for line in text.splitlines():
        line = line.strip()
        if text.startswith("ffconcat"):
            match = re.match(r"file\s+'?([^']+)'?", line)
            if match:
                names.append(match.group(1))
        elif line and not line.startswith("#"):
            names.append(line[len("file:"):] if line.startswith("file:") else line)
    return [name if os.path.isabs(name) else os.path.join(folder, name) for name in names]


def decode_audio(path):
    with open(path, "rb") as handle:
        head = handle.read(4096)
    if head.startswith(b"#EXTM3U") or head.startswith(b"ffconcat"):
        pieces = []
        for listed in _listed_files(head.decode("utf-8", "replace"), os.path.dirname(str(path))):
            pieces.append(decode_audio(listed))
        return np.concatenate(pieces) if pieces else np.zeros(0, dtype=np.float32)
    with wave.open(str(path), "rb") as wav:
        frames = wav.readframes(wav.getnframes())
        rate = wav.getframerate()
    samples = np.frombuffer(frames, dtype="<i2").astype(np.float32) / 32768.0
    return samples[:: max(1, rate // SAMPLE_RATE)]


class WhisperModel:
    def __init__(self, model_size_or_path, device="auto", compute_type="default", **options):
        standin_control.record("load", engine="whisper", size=model_size_or_path, device=device,
                               compute_type=compute_type)
        loads.append((model_size_or_path, device, compute_type))
        standin_control.pause("VANTU_STANDIN_LOAD_SECONDS")
        if standin_control.failing("load"):
            raise RuntimeError("stand-in Whisper weights are missing")
        self.calls = []

    def transcribe(self, audio, language=None, initial_prompt=None, **options):
        given = "samples" if isinstance(audio, np.ndarray) else str(audio)
        if not isinstance(audio, np.ndarray):
            audio = decode_audio(audio)
        seconds = len(audio) / SAMPLE_RATE
        self.calls.append({"audio": given, "language": language, "initial_prompt": initial_prompt,
                           "options": options})
        standin_control.record("transcribe", engine="whisper", audio=given, samples=len(audio),
                               dtype=str(audio.dtype), language=language, initial_prompt=initial_prompt,
                               options=sorted(options))
        standin_control.pause("VANTU_STANDIN_TRANSCRIBE_SECONDS")
        if standin_control.failing("transcribe"):
            raise RuntimeError("stand-in transcription failed")
        words = standin_control.transcript(seconds).split(" ")
        half = len(words) // 2
        segments = [Segment(0.0, seconds / 2, "  " + " ".join(words[:half]) + " "),
                    Segment(seconds / 2, seconds, " " + " ".join(words[half:]) + "\n")]
        return iter(segments), TranscriptionInfo(language or "en", seconds)
