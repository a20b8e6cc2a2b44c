"""Stand-in for mlx.core: an array is a float32 NumPy array."""

import numpy as np

float32 = np.float32
float16 = np.float16


def array(values, dtype=None):
    return np.asarray(values, dtype=dtype)
