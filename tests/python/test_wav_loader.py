"""The service's WAV loader, which stands in for Parakeet's ffmpeg-based one."""

import numpy as np
import pytest

from conftest import load_service_module, wav_bytes


@pytest.fixture
def load_wav(tmp_path):
    module = load_service_module()

    def load(data, rate=16000, dtype=None):
        path = tmp_path / "clip.wav"
        path.write_bytes(data)
        return module._load_wav(str(path), rate, dtype)
    return load


def test_16khz_mono_passes_through_scaled_to_float32(load_wav):
    frames = np.array([0, 16384, -32768, 32767], dtype="<i2").tobytes()
    samples = load_wav(wav_bytes(frames=frames), dtype="float16")
    assert samples.dtype == np.float32
    assert samples.tolist() == [0.0, 0.5, -1.0, 32767 / 32768.0]


def test_stereo_44100_is_mixed_to_mono_and_resampled_linearly(load_wav):
    count = 441
    left = np.linspace(-8000, 8000, count).astype("<i2")
    right = np.full(count, 2000, dtype="<i2")
    frames = np.column_stack([left, right]).astype("<i2").tobytes()
    samples = load_wav(wav_bytes(rate=44100, channels=2, frames=frames))
    assert samples.dtype == np.float32
    assert len(samples) == 160  # round(441 * 16000 / 44100)
    mono = (left.astype(np.float32) / 32768.0 + right.astype(np.float32) / 32768.0) / 2
    expected = np.interp(np.linspace(0, count - 1, 160), np.arange(count), mono)
    np.testing.assert_allclose(samples, expected, atol=1e-6)
    assert samples[0] == pytest.approx(mono[0]) and samples[-1] == pytest.approx(mono[-1])


def test_the_resampled_length_rounds_halves_to_even(load_wav):
    # 3 samples at 32 kHz to 16 kHz is 1.5 samples: rounds to 2; 5 samples is 2.5: rounds to 2.
    assert len(load_wav(wav_bytes(rate=32000, frames=b"\x01\x00" * 3))) == 2
    assert len(load_wav(wav_bytes(rate=32000, frames=b"\x01\x00" * 5))) == 2


@pytest.mark.parametrize("frames", [b"", b"\x01\x00"])
def test_a_clip_of_no_or_one_frame_is_refused(load_wav, frames):
    with pytest.raises(ValueError, match="no audio"):
        load_wav(wav_bytes(rate=44100, frames=frames))


@pytest.mark.parametrize("width", [1, 3, 4])
def test_other_sample_widths_are_refused(load_wav, width):
    with pytest.raises(ValueError, match="^expected 16-bit PCM WAV$"):
        load_wav(wav_bytes(width=width, seconds=0.01))


def test_a_header_promising_more_audio_than_the_file_holds_is_refused(load_wav):
    data = bytearray(wav_bytes(seconds=0.1))
    data[40:44] = (len(data) * 2).to_bytes(4, "little")
    with pytest.raises(ValueError, match="shorter than its header"):
        load_wav(bytes(data))
