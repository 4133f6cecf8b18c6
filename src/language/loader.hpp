#pragma once
// The effect loader: compiles one effect source file into the engine's
// EffectProgram in two passes (collect labels, key definitions and description
// lines; then compile the instructions). Every error stops the load at the line
// that caused it and is shown once in a box (caption "Quavette", stop icon).
//
// The caller resets the engine first (Engine::resetEngine). The loader draws the
// effect view between the passes through the engine's host. Outcome: machine.
// notLoaded is 0 after a success and nonzero after any failure; nothing of a
// half-compiled program can run.
#include <string_view>

#include "engine/engine.hpp"
#include "ui/message_box.hpp"

namespace quavette::language {

// Returns true when the load succeeded (machine.notLoaded == 0).
bool loadEffect(engine::Engine& engine, std::string_view path, ui::MessageBoxes& boxes);

// The same load from the text of an effect file held in memory (one compiled
// from an extended source); name stands for the path in the messages.
bool loadEffectText(engine::Engine& engine, std::string_view name, std::string_view text,
                    ui::MessageBoxes& boxes);

}  // namespace quavette::language
