"""Stand-in for faster_whisper: decodes the file with the standard library, as the real one
decodes it with its own audio reader."""

import wave
from collections import namedtuple

import standin_control

Segment = namedtuple("Segment", "start end text")
TranscriptionInfo = namedtuple("TranscriptionInfo", "language duration")

loads = []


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
        with wave.open(str(audio), "rb") as wav:
            seconds = wav.getnframes() / wav.getframerate()
        self.calls.append({"audio": str(audio), "language": language, "initial_prompt": initial_prompt,
                           "options": options})
        standin_control.record("transcribe", engine="whisper", path=str(audio), language=language,
                               initial_prompt=initial_prompt, options=sorted(options))
        standin_control.pause("VANTU_STANDIN_TRANSCRIBE_SECONDS")
        if standin_control.failing("transcribe"):
            raise RuntimeError("stand-in transcription failed")
        words = standin_control.transcript(seconds).split(" ")
        half = len(words) // 2
        segments = [Segment(0.0, seconds / 2, "  " + " ".join(words[:half]) + " "),
                    Segment(seconds / 2, seconds, " " + " ".join(words[half:]) + "\n")]
        return iter(segments), TranscriptionInfo(language or "en", seconds)
