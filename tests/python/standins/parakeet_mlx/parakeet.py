"""Stand-in for parakeet_mlx.parakeet: transcription reads audio through the module's
load_audio, which the service replaces with its own WAV loader."""

import standin_control


def load_audio(filename, sampling_rate, dtype=None):
    raise RuntimeError("ffmpeg is not available")


class AlignedResult:
    def __init__(self, text):
        self.text = text
        self.sentences = []


class ParakeetTDT:
    sample_rate = 16000

    def __init__(self, repo_id):
        self.repo_id = repo_id

    def transcribe(self, path, **options):
        audio = load_audio(path, self.sample_rate)
        standin_control.pause("VANTU_STANDIN_TRANSCRIBE_SECONDS")
        seconds = len(audio) / self.sample_rate
        standin_control.record("transcribe", engine="parakeet", path=str(path), samples=len(audio),
                               dtype=str(getattr(audio, "dtype", "")))
        if standin_control.failing("transcribe"):
            raise RuntimeError("stand-in transcription failed")
        return AlignedResult(" " + standin_control.transcript(seconds) + " ")
