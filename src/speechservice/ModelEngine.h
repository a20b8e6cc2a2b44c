#pragma once

// The two local models the speech service runs.
enum class ModelEngine { parakeet, whisper };
