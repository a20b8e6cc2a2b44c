"""Stand-in for parakeet_mlx."""

import standin_control

from . import parakeet

loads = []


def from_pretrained(repo_id, **options):
    standin_control.record("load", engine="parakeet", repo=repo_id)
    loads.append(repo_id)
    standin_control.pause("VANTU_STANDIN_LOAD_SECONDS")
    if standin_control.failing("load"):
        raise RuntimeError("stand-in Parakeet weights are missing")
    return parakeet.ParakeetTDT(repo_id)
