// The driver's side of the function core's way up
// (function/function_driver.h): a Function's walks go to the region walker
// and the scoped bodies, its translations to the instruction translation,
// and a closure's child to the emission of one prototype.
//
// The implementation holds no state; emitPrototype installs the one instance
// on every emitter it emits with. A walk started below it (region, body,
// emitWhole) needs the emitter to have it already: tests install it with
// Emitter::useDriver(emissionDriver()).
#pragma once

#include "decompiler/function/function_driver.h"

namespace mordwyn::decompiler::driver {

// The one instance: read-only, shared by every request and thread.
const function::FunctionDriver& emissionDriver();

}  // namespace mordwyn::decompiler::driver
