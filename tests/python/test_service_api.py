"""The speech service's HTTP API, served by uvicorn with stand-in models."""

import json
import os
import threading

import pytest

import faster_whisper
import parakeet_mlx
from conftest import wait_until, wav_bytes


def test_health_answers_ok_with_no_model_loaded(service):
    reply = service.get("/health")
    assert reply.status == 200
    assert reply.json() == {"status": "ok"}
    assert parakeet_mlx.loads == [] and faster_whisper.loads == []


def test_ready_reports_each_model_once_it_is_loaded(service):
    assert service.get("/ready").json() == {"parakeet": False, "whisper": False}
    assert "error" not in service.transcribe().json()
    assert service.get("/ready").json() == {"parakeet": True, "whisper": False}
    assert "error" not in service.transcribe(query="?engine=whisper").json()
    assert service.get("/ready").json() == {"parakeet": True, "whisper": True}


def test_parakeet_transcribes_through_the_services_own_wav_loader(service):
    reply = service.transcribe(wav_bytes(seconds=1.0))
    assert reply.status == 200
    # The stand-in's own loader fails like the package's ffmpeg call would.
    assert reply.json() == {"text": "stand-in transcript of 1.0 seconds"}
    assert parakeet_mlx.loads == ["mlx-community/parakeet-tdt-0.6b-v3"]


def test_whisper_loads_small_on_the_cpu_with_int8_and_joins_stripped_segments(service, monkeypatch):
    monkeypatch.setenv("VANTU_STANDIN_TEXT", "one two three four")
    reply = service.transcribe(query="?engine=whisper")
    assert reply.json() == {"text": "one two three four"}
    assert faster_whisper.loads == [("small", "cpu", "int8")]


def test_a_silent_warm_up_clip_is_transcribed_like_any_other(service, monkeypatch):
    monkeypatch.setenv("VANTU_STANDIN_TEXT", " ")
    reply = service.transcribe(wav_bytes(seconds=0.3))
    assert reply.status == 200 and reply.json() == {"text": ""}


@pytest.mark.parametrize("engine", ["whisper", "parakeet"])
def test_two_simultaneous_first_requests_load_the_model_once(service, monkeypatch, engine):
    release = threading.Event()
    entered = []

    class CountingLock:
        """The service's load lock, counting the callers that reach it."""

        def __init__(self, lock):
            self.lock = lock

        def __enter__(self):
            entered.append(threading.get_ident())
            return self.lock.__enter__()

        def __exit__(self, *exc):
            return self.lock.__exit__(*exc)

    monkeypatch.setattr(service.module, "_load_lock", CountingLock(service.module._load_lock))
    original_whisper, original_parakeet = faster_whisper.WhisperModel.__init__, parakeet_mlx.from_pretrained

    def slow_whisper(self, *args, **kwargs):
        release.wait(30)
        original_whisper(self, *args, **kwargs)

    def slow_parakeet(*args, **kwargs):
        release.wait(30)
        return original_parakeet(*args, **kwargs)

    monkeypatch.setattr(faster_whisper.WhisperModel, "__init__", slow_whisper)
    monkeypatch.setattr(parakeet_mlx, "from_pretrained", slow_parakeet)

    replies = []
    threads = [threading.Thread(target=lambda: replies.append(service.transcribe(query=f"?engine={engine}")))
               for _ in range(2)]
    for thread in threads:
        thread.start()
    wait_until(lambda: len(entered) == 2, "both requests at the load lock")
    # A load in progress occupies worker threads only: liveness and readiness still answer.
    assert service.get("/health", timeout=10).json() == {"status": "ok"}
    assert service.get("/ready", timeout=10).json() == {"parakeet": False, "whisper": False}
    release.set()
    for thread in threads:
        thread.join(30)
    assert [r.status for r in replies] == [200, 200]
    assert all("error" not in r.json() for r in replies)
    loads = faster_whisper.loads if engine == "whisper" else parakeet_mlx.loads
    assert len(loads) == 1


@pytest.mark.parametrize("query, expected", [
    ("?engine=whisper", "whisper"),
    ("", "parakeet"),
    ("?engine=parakeet", "parakeet"),
    ("?engine=", "parakeet"),
    ("?engine=Whisper", "parakeet"),
    ("?engine=wisper", "parakeet"),
    ("?engine=whisper%20", "parakeet"),
])
def test_only_the_engine_name_whisper_selects_whisper(service, query, expected):
    assert "error" not in service.transcribe(query=query).json()
    assert (len(faster_whisper.loads), len(parakeet_mlx.loads)) == ((1, 0) if expected == "whisper" else (0, 1))


@pytest.mark.parametrize("query, language, prompt", [
    ("&language=zh", "zh", "以下是普通话的句子。"),
    ("&language=zh-CN", "zh-CN", None),
    ("&language=ko", "ko", None),
    ("&language=ZH", "ZH", None),
    ("&language=", None, None),
    ("", None, None),
])
def test_whisper_gets_the_language_and_the_chinese_prompt_only_for_zh(service, tmp_path, monkeypatch,
                                                                     query, language, prompt):
    log = tmp_path / "calls.jsonl"
    monkeypatch.setenv("VANTU_STANDIN_LOG", str(log))
    assert "error" not in service.transcribe(query="?engine=whisper" + query).json()
    calls = [json.loads(line) for line in log.read_text().splitlines()]
    transcriptions = [c for c in calls if c["event"] == "transcribe"]
    assert len(transcriptions) == 1
    assert transcriptions[0]["language"] == language
    assert transcriptions[0]["initial_prompt"] == prompt
    assert transcriptions[0]["options"] == [], "all other options keep the package's defaults"


def test_parakeet_ignores_the_language(service, tmp_path, monkeypatch):
    log = tmp_path / "calls.jsonl"
    monkeypatch.setenv("VANTU_STANDIN_LOG", str(log))
    assert "error" not in service.transcribe(query="?engine=parakeet&language=zh").json()
    assert [json.loads(line)["event"] for line in log.read_text().splitlines()] == ["load", "transcribe"]


def test_an_8_bit_wav_gives_the_error_reply_and_the_service_goes_on(service):
    reply = service.transcribe(wav_bytes(width=1))
    assert reply.status == 200
    assert reply.json() == {"text": "", "error": "expected 16-bit PCM WAV"}
    assert service.transcribe().json().get("error") is None


@pytest.mark.parametrize("fail", ["load", "transcribe"])
@pytest.mark.parametrize("engine", ["parakeet", "whisper"])
def test_a_model_failure_is_an_error_reply_with_status_200(service, monkeypatch, fail, engine):
    monkeypatch.setenv("VANTU_STANDIN_FAIL", fail)
    reply = service.transcribe(query=f"?engine={engine}")
    assert reply.status == 200
    body = reply.json()
    assert body["text"] == "" and body["error"].startswith("stand-in")
    monkeypatch.delenv("VANTU_STANDIN_FAIL")
    assert "error" not in service.transcribe(query=f"?engine={engine}").json()


@pytest.mark.parametrize("case", ["success", "bad wav", "load failure", "transcription failure", "whisper"])
def test_the_temporary_upload_file_is_gone_after_every_request(service, upload_dir, tmp_path, monkeypatch, case):
    log = tmp_path / "calls.jsonl"
    monkeypatch.setenv("VANTU_STANDIN_LOG", str(log))
    data, query = wav_bytes(), ""
    if case == "bad wav":
        data = wav_bytes(width=3)
    elif case == "load failure":
        monkeypatch.setenv("VANTU_STANDIN_FAIL", "load")
    elif case == "transcription failure":
        monkeypatch.setenv("VANTU_STANDIN_FAIL", "transcribe")
    elif case == "whisper":
        query = "?engine=whisper"
    reply = service.transcribe(data, query=query)
    assert reply.status == 200
    assert list(upload_dir.iterdir()) == []
    lines = log.read_text().splitlines() if log.exists() else []
    calls = [json.loads(line) for line in lines if '"transcribe"' in line]
    for path in [call["path"] for call in calls if "path" in call]:
        assert os.path.dirname(path) == str(upload_dir), "the upload went to the watched folder"


@pytest.mark.parametrize("filename", [
    "audio.wav", "clip.WAV", "take.flac", "list.m3u8", "archive.tar.gz", "noextension", "", "x.w$v", "x.wav;rm -rf",
    "x.averyverylongone", "x.wäv", "../../../../tmp/evil.sh", "x.wav/../../evil", "..", "dir\\..\\evil.b\\at",
])
def test_the_temporary_copy_is_a_wav_whatever_the_uploads_name(service, upload_dir, tmp_path, monkeypatch, filename):
    log = tmp_path / "calls.jsonl"
    monkeypatch.setenv("VANTU_STANDIN_LOG", str(log))
    assert "error" not in service.transcribe(filename=filename).json()
    (call,) = [json.loads(line) for line in log.read_text().splitlines() if '"transcribe"' in line]
    assert os.path.dirname(call["path"]) == str(upload_dir) and call["path"].endswith(".wav")


def test_a_file_name_with_path_characters_stays_in_the_temporary_folder(service, upload_dir, tmp_path, monkeypatch):
    log = tmp_path / "calls.jsonl"
    monkeypatch.setenv("VANTU_STANDIN_LOG", str(log))
    target = tmp_path / "escaped"
    target.mkdir()
    name = os.path.relpath(target, upload_dir) + "/planted.wav/../x"
    reply = service.transcribe(filename=name)
    assert reply.status == 200 and "error" not in reply.json()
    (call,) = [json.loads(line) for line in log.read_text().splitlines() if '"transcribe"' in line]
    assert os.path.dirname(call["path"]) == str(upload_dir) and call["path"].endswith(".wav")
    assert list(target.iterdir()) == [] and list(upload_dir.iterdir()) == []


@pytest.mark.parametrize("host, headers", [
    ("evil.example:8721", {}),
    ("evil.example", {}),
    ("127.0.0.1:8722", {}),
    ("127.0.0.1", {}),
    ("localhost", {}),
    ("[::1]:8721", {}),
    ("0.0.0.0:8721", {}),
    ("127.0.0.1:8721.evil.example", {}),
    (None, {}),
    ("127.0.0.1:8721", {"Origin": "http://evil.example"}),
    ("127.0.0.1:8721", {"Origin": "null"}),
    ("localhost:8721", {"Origin": "http://localhost:8721"}),
])
@pytest.mark.parametrize("path", ["/transcribe?engine=whisper", "/transcribe", "/health", "/ready"])
def test_requests_not_addressed_to_the_loopback_service_are_refused_without_a_model(service, host, headers, path):
    try:
        if path.startswith("/transcribe"):
            reply = service.transcribe(query=path[len("/transcribe"):], host=host, headers=headers)
        else:
            reply = service.get(path, host=host, headers=headers)
    except (ConnectionResetError, BrokenPipeError):
        # The HTTP server refuses a request without a Host header itself, and may close the
        # connection before the upload is read: a refusal too.
        assert host is None
    else:
        # A request without a Host header may already be refused by the HTTP server itself.
        assert reply.status == 403 or (host is None and reply.status == 400)
    assert parakeet_mlx.loads == [] and faster_whisper.loads == []
    assert service.get("/ready").json() == {"parakeet": False, "whisper": False}


def test_a_second_host_header_is_refused(service):
    # The HTTP server may refuse it before the service sees it; the guard refuses it too.
    reply = service.get("/health", headers={"Host": "evil.example"})
    assert reply.status in (400, 403)
    assert not service.module._is_own_request([(b"host", b"127.0.0.1:8721"), (b"host", b"evil.example")])
    assert service.module._is_own_request([(b"host", b"127.0.0.1:8721")])


@pytest.mark.parametrize("host", ["127.0.0.1:8721", "localhost:8721", "LOCALHOST:8721"])
def test_the_services_own_loopback_names_are_served(service, host):
    assert service.get("/health", host=host).status == 200
    assert "error" not in service.transcribe(host=host).json()


def _truncated():
    return wav_bytes(seconds=0.3)[:30]


def _fmt_size_zero():
    data = bytearray(wav_bytes(seconds=0.1))
    assert data[12:16] == b"fmt "
    data[16:20] = (0).to_bytes(4, "little")
    return bytes(data)


def _data_larger_than_file():
    data = bytearray(wav_bytes(seconds=0.1))
    assert data[36:40] == b"data"
    data[40:44] = (len(data) * 4).to_bytes(4, "little")
    return bytes(data)


MALFORMED = {
    "not multipart": lambda s: s.request("POST", "/transcribe", body=b'{"file": "x"}',
                                         headers={"Content-Type": "application/json"}),
    "no body": lambda s: s.request("POST", "/transcribe", body=b""),
    "no file field": lambda s: s.transcribe(fields=[("audio", "a.wav", wav_bytes())]),
    "file field without file name": lambda s: s.transcribe(fields=[("file", None, b"plain text")]),
    "broken multipart": lambda s: s.request("POST", "/transcribe", body=b"--x\r\nContent-Disposition: form",
                                            headers={"Content-Type": "multipart/form-data; boundary=x"}),
    "empty file": lambda s: s.transcribe(b""),
    "not a wav": lambda s: s.transcribe(b"ID3\x03\x00 this is an mp3, honestly"),
    "truncated wav": lambda s: s.transcribe(_truncated()),
    "fmt chunk of size 0": lambda s: s.transcribe(_fmt_size_zero()),
    "data size larger than the file": lambda s: s.transcribe(_data_larger_than_file()),
    "24-bit wav": lambda s: s.transcribe(wav_bytes(width=3)),
    "empty file for whisper": lambda s: s.transcribe(b"", query="?engine=whisper"),
}


@pytest.mark.parametrize("case", sorted(MALFORMED))
def test_malformed_input_gets_an_error_reply_or_4xx_and_the_service_keeps_serving(service, upload_dir, case):
    reply = MALFORMED[case](service)
    if reply.status == 200:
        body = reply.json()
        assert body["text"] == "" and body["error"]
    else:
        assert 400 <= reply.status < 500, (reply.status, reply.body)
    assert list(upload_dir.iterdir()) == []
    assert service.get("/health").json() == {"status": "ok"}
    assert service.transcribe().json() == {"text": "stand-in transcript of 0.3 seconds"}
