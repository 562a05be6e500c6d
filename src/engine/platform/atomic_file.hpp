#pragma once
// The game's files are written through the same durable writer as the web
// service's; the engine keeps its own names for it.
#include "durable/atomic_file.hpp"

namespace eng {

using durable::copyFileAtomically;
using durable::CopyOutcome;
using durable::CopyStep;
using durable::FileBatch;
using durable::FileCalls;
using durable::isWriterTemporary;
using durable::removeLeftoverTemporaries;
using durable::systemFileCalls;
using durable::writeFileAtomically;

}  // namespace eng
