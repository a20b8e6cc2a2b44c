#pragma once

#include "settings/TranscriptionModel.h"

#include <memory>

class TranscriptionEngine;

// A fresh engine for one recording with `model`; never null.
std::shared_ptr<TranscriptionEngine> makeTranscriptionEngine(TranscriptionModel model);
