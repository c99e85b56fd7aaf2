// Local type annotation over the whole script's lines: a local declared
// without a value ("local r3") whose assignments all agree on a named type
// is annotated with it ("local r3: Part?").
#pragma once

#include <cstddef>
#include <string>

#include "decompiler/text/line_document.h"
#include "decompiler/text/line_model.h"
#include "decompiler/types/type_detector.h"

namespace mordwyn::decompiler::naming {

// Without a detector (the type system "none") the lines stay as they are;
// otherwise only the annotated declarations change.
void annotateSmartLocals(text::LineDocument& document, const types::ExternalTypeDetector* detector);
// The same on lines of their own (tests, benchmarks).
text::Lines annotateSmartLocals(text::Lines lines, const types::ExternalTypeDetector* detector);

}  // namespace mordwyn::decompiler::naming
