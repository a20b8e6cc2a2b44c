"""Downloads one model's files into the Hugging Face cache under HF_HOME, then prints "ok"."""

import sys

from huggingface_hub import snapshot_download

REPOS = {
    "parakeet": ("mlx-community/parakeet-tdt-0.6b-v3", ["config.json", "model.safetensors"]),
    "whisper": (
        "Systran/faster-whisper-small",
        ["config.json", "model.bin", "tokenizer.json", "vocabulary.*", "preprocessor_config.json"],
    ),
}


def main():
    name = sys.argv[1] if len(sys.argv) > 1 else ""
    if name not in REPOS:
        sys.exit(f"unknown engine: {name!r} (expected one of {', '.join(REPOS)})")
    repo_id, patterns = REPOS[name]
    snapshot_download(repo_id=repo_id, allow_patterns=patterns)
    print("ok")


if __name__ == "__main__":
    main()
