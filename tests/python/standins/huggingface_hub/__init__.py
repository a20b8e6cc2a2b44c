"""Stand-in for huggingface_hub.snapshot_download: lays the files of two known repositories
out in the hub cache under HF_HOME (blobs, refs/main, snapshots linked to the blobs)."""

import fnmatch
import hashlib
import os

import standin_control

REVISION = "4f1c0e5a9b7d2c3e8f6a1b0c9d8e7f6a5b4c3d2e"

FILES = {
    "mlx-community/parakeet-tdt-0.6b-v3": ["config.json", "model.safetensors", "README.md"],
    "Systran/faster-whisper-small": ["config.json", "model.bin", "tokenizer.json", "vocabulary.txt",
                                     "preprocessor_config.json", "README.md"],
}
WEIGHTS = {"model.safetensors", "model.bin"}
ENGINES = {"mlx-community/parakeet-tdt-0.6b-v3": "parakeet", "Systran/faster-whisper-small": "whisper"}


def snapshot_download(repo_id, allow_patterns=None, **options):
    if repo_id not in FILES:
        raise ValueError(f"Repository Not Found for url: https://huggingface.co/api/models/{repo_id}")
    standin_control.record("download", repo=repo_id, patterns=list(allow_patterns or []))
    if standin_control.failing("download-" + ENGINES[repo_id]):
        raise OSError("stand-in download failed: network unreachable")
    home = os.environ.get("HF_HOME") or os.path.join(os.path.expanduser("~"), ".cache", "huggingface")
    cache = os.path.join(home, "hub", "models--" + repo_id.replace("/", "--"))
    snapshot = os.path.join(cache, "snapshots", REVISION)
    os.makedirs(os.path.join(cache, "blobs"), exist_ok=True)
    os.makedirs(os.path.join(cache, "refs"), exist_ok=True)
    os.makedirs(snapshot, exist_ok=True)
    with open(os.path.join(cache, "refs", "main"), "w", encoding="utf-8") as ref:
        ref.write(REVISION)
    size = int(os.environ.get("VANTU_STANDIN_DOWNLOAD_BYTES", "1024"))
    weightless = standin_control.failing("weightless-" + ENGINES[repo_id])
    for name in FILES[repo_id]:
        if weightless and name in WEIGHTS:
            continue
        if allow_patterns is not None and not any(fnmatch.fnmatch(name, p) for p in allow_patterns):
            continue
        content = (name.encode() * (size // max(1, len(name)) + 1))[:size] if name in WEIGHTS else b"{}"
        blob = hashlib.sha256(repo_id.encode() + name.encode() + content).hexdigest()
        with open(os.path.join(cache, "blobs", blob), "wb") as out:
            out.write(content)
        link = os.path.join(snapshot, name)
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(os.path.join("..", "..", "blobs", blob), link)
    return snapshot
