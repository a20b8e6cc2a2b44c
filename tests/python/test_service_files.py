"""The project file, the download script and the program's start."""

import runpy
import subprocess
import sys
import tomllib
from pathlib import Path

import pytest
import uvicorn

from conftest import RESOURCES, make_service_folder, standin_env


def test_the_project_file_lists_the_dependencies_in_order_and_is_no_package():
    project = tomllib.loads((RESOURCES / "pyproject.toml").read_text(encoding="utf-8"))
    assert project["project"]["name"] == "asr-service"
    assert project["project"]["version"] == "1.0.0"
    assert project["project"]["description"] == "Local speech-to-text service for vantu dictate (Parakeet + Whisper)"
    assert project["project"]["requires-python"] == ">=3.11"
    assert project["project"]["dependencies"] == [
        "fastapi>=0.115", "uvicorn>=0.32", "python-multipart>=0.0.12", "parakeet-mlx>=0.1", "faster-whisper>=1.0",
        "mlx[cpu]; sys_platform == 'linux'",
    ]
    assert project["tool"]["uv"]["package"] is False


def test_run_as_a_program_it_serves_on_loopback_port_8721_only_with_bounded_connections(monkeypatch, tmp_path):
    make_service_folder(tmp_path)
    calls = []
    monkeypatch.setattr(uvicorn, "run", lambda app, **options: calls.append((app, options)))
    namespace = runpy.run_path(str(tmp_path / "main.py"), run_name="__main__")
    assert len(calls) == 1
    app, options = calls[0]
    assert app is namespace["app"]
    assert options == {"host": "127.0.0.1", "port": 8721, "log_level": "warning",
                       "http": namespace["BoundedH11Protocol"], "limit_concurrency": 64, "timeout_keep_alive": 5,
                       "backlog": 64}
    assert namespace["_parakeet_model"] is None and namespace["_whisper_model"] is None


def run_download(tmp_path, *args, fail=None):
    env = standin_env()
    env["HF_HOME"] = str(tmp_path / "models")
    env.pop("VANTU_STANDIN_FAIL", None)
    if fail:
        env["VANTU_STANDIN_FAIL"] = fail
    return subprocess.run([sys.executable, "download.py", *args], cwd=RESOURCES, env=env,
                          capture_output=True, text=True, timeout=60)


@pytest.mark.parametrize("engine, folder, files", [
    ("parakeet", "models--mlx-community--parakeet-tdt-0.6b-v3", ["config.json", "model.safetensors"]),
    ("whisper", "models--Systran--faster-whisper-small",
     ["config.json", "model.bin", "preprocessor_config.json", "tokenizer.json", "vocabulary.txt"]),
])
def test_the_download_script_fetches_the_models_patterns_into_the_cache_and_says_ok(tmp_path, engine, folder, files):
    result = run_download(tmp_path, engine)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "ok\n"
    snapshots = list((tmp_path / "models" / "hub" / folder / "snapshots").iterdir())
    assert len(snapshots) == 1
    assert sorted(p.name for p in snapshots[0].iterdir()) == files


@pytest.mark.parametrize("args, fail", [((), None), (("whisperx",), None), (("Parakeet",), None),
                                        (("parakeet",), "download-parakeet")])
def test_the_download_script_fails_without_ok_for_an_unknown_engine_or_a_failed_download(tmp_path, args, fail):
    result = run_download(tmp_path, *args, fail=fail)
    assert result.returncode != 0
    assert "ok" not in result.stdout.split()
    assert not Path(tmp_path / "models" / "hub").exists() or fail
