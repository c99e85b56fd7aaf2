// Fixed knowledge of Luau's builtin libraries and of the Roblox class
// library that holds whether or not the API description could be loaded.
//
// The tables are built once while the library loads and only read
// afterwards, from any thread. Lookups allocate nothing; a returned pointer
// points into a table that lives as long as the process, null meaning "no
// entry".
#pragma once

#include <string_view>

#include "decompiler/types/inferred_type.h"
#include "decompiler/types/text_keyed.h"

namespace mordwyn::decompiler::types {

struct RobloxAPIDump;

struct RobloxTables {
  RobloxTables();

  // Builtin call path ("tostring", "math.floor") -> its first result's type.
  TextKeyedMap<InferredType> coreStdlibReturnTypes;
  // Roblox global function or constructor path ("Vector3.new") -> result type.
  TextKeyedMap<InferredType> robloxConstructorReturnTypes;
  // Method every instance has -> its result type.
  TextKeyedMap<InferredType> robloxInstanceMethodReturnTypes;
  // Class or datatype name -> field name -> field type.
  TextKeyedMap<TextKeyedMap<InferredType>> robloxClassFieldTypes;
  // Class and service names that count as Roblox classes without the description.
  TextKeySet robloxBuiltinClassNames;
  // Names a typeof guard may compare a value with.
  TextKeySet robloxDatatypeNames;
  // Methods every instance has.
  TextKeySet robloxInstanceMethodNames;
  // Treated as subclasses of BasePart / GuiObject without the description.
  TextKeySet robloxBasePartClasses;
  TextKeySet robloxGuiObjectClasses;
};

const RobloxTables& robloxTables();

// The process-wide description has a class of exactly this name, or the
// built-in class names hold it. May load the description.
bool isRobloxClassName(std::string_view name);
// The same against a given description (null: the built-in names only).
bool isRobloxClassNameWithDump(std::string_view name, const RobloxAPIDump* dump);

const InferredType* coreStdlibReturnType(std::string_view callPath);
const InferredType* robloxConstructorReturnType(std::string_view callPath);
const InferredType* robloxInstanceMethodReturnType(std::string_view method);
// The field's type in the fixed table of that exact class (no inheritance).
const InferredType* robloxClassFieldType(std::string_view className, std::string_view field);

bool isRobloxInstanceMethod(std::string_view method);
bool isRobloxBuiltinClassName(std::string_view name);
bool isRobloxDatatypeName(std::string_view name);
bool isRobloxBasePartClass(std::string_view name);
bool isRobloxGuiObjectClass(std::string_view name);

}  // namespace mordwyn::decompiler::types
