/*
 * Holds the fixed type knowledge about Luau's libraries and Roblox's classes and answers lookups
 * on it. The RobloxTables constructor runs the fill functions once, and robloxTables() hands out
 * the single object they filled. The lookup functions at the end go through that object and the
 * small helpers find and contains, giving a pointer to a stored type, null, or a yes or no. Keys
 * are plain text matched exactly, so a type name stored as a result in one table can serve as the
 * class key in another. Only the class name checks also consult the API description.
 */
#include "decompiler/types/roblox_tables.h"

#include <initializer_list>
#include <utility>

#include "decompiler/types/roblox_api_dump.h"

namespace mordwyn::decompiler::types {
namespace {


// Gives all the listed keys the same type, each entry holding its own copy. With the emplace of
// the standard maps a key already present keeps its first type, so listing it again later does not
// override it.
void addAll(TextKeyedMap<InferredType>& map, std::initializer_list<std::string_view> keys, const InferredType& type) {
  for (std::string_view key : keys) map.emplace(std::string(key), type);
}

void addAll(TextKeySet& set, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) set.emplace(name);
}

// Keys are written as the call appears in source: a bare name for globals, a dotted path for
// library members. Functions whose first result depends on the arguments, such as select, next and
// table.remove, have no entry, so coreStdlibReturnType answers null for them.
void fillCoreStdlib(TextKeyedMap<InferredType>& m) {
  const InferredType number = kindType(TypeKind::Number), string = kindType(TypeKind::String),
                     boolean = kindType(TypeKind::Boolean), table = kindType(TypeKind::Table),
                     thread = kindType(TypeKind::Thread), vector = kindType(TypeKind::Vector),
                     optionalNumber = kindType(TypeKind::Number, true);
  addAll(m, {"tostring", "type", "typeof"}, string);
  // Text that is not a number yields nil, hence the optional form.
  addAll(m, {"tonumber"}, optionalNumber);
  addAll(m, {"rawlen"}, number);
  addAll(m, {"rawequal"}, boolean);
  addAll(m, {"os.clock", "os.time", "os.difftime"}, number);
  addAll(m, {"os.date"}, string);
  addAll(m, {"math.abs",   "math.acos",  "math.asin", "math.atan",  "math.atan2", "math.ceil",  "math.clamp",
             "math.cos",   "math.cosh",  "math.deg",  "math.exp",   "math.floor", "math.fmod",  "math.ldexp",
             "math.log",   "math.log10", "math.max",  "math.min",   "math.noise", "math.pow",   "math.rad",
             "math.random", "math.round", "math.sign", "math.sin",  "math.sinh",  "math.sqrt",  "math.tan",
             "math.tanh"},
         number);
  addAll(m, {"bit32.arshift", "bit32.band", "bit32.bnot", "bit32.bor", "bit32.bxor", "bit32.countlz",
             "bit32.countrz", "bit32.extract", "bit32.lrotate", "bit32.lshift", "bit32.replace", "bit32.rrotate",
             "bit32.rshift"},
         number);
  // Kept apart from the other bit32 functions because it tells whether the masked bits are nonzero
  // instead of returning them.
  addAll(m, {"bit32.btest"}, boolean);
  addAll(m, {"string.char", "string.format", "string.lower", "string.pack", "string.rep", "string.reverse",
             "string.sub", "string.upper"},
         string);
  addAll(m, {"string.len", "string.packsize"}, number);
  addAll(m, {"string.split"}, table);
  addAll(m, {"utf8.char", "utf8.nfcnormalize", "utf8.nfdnormalize"}, string);
  // utf8.len gives nil on invalid bytes, and utf8.offset gives nil when the string has no such
  // character.
  addAll(m, {"utf8.len", "utf8.offset"}, optionalNumber);
  addAll(m, {"table.clone", "table.create", "table.freeze", "table.pack"}, table);
  addAll(m, {"table.concat"}, string);
  // The result is the index of the value, or nil when the table does not contain it.
  addAll(m, {"table.find"}, optionalNumber);
  addAll(m, {"table.isfrozen"}, boolean);
  addAll(m, {"coroutine.create", "coroutine.running"}, thread);
  addAll(m, {"coroutine.isyieldable"}, boolean);
  addAll(m, {"coroutine.status"}, string);
  // Buffers are described by a type name here, whereas threads and vectors use a TypeKind.
  addAll(m, {"buffer.create", "buffer.fromstring"}, namedType("buffer"));
  addAll(m, {"buffer.tostring"}, string);
  addAll(m, {"buffer.len"}, number);
  // These give the Vector kind, while Vector3.new below gives the named type "Vector3"; code
  // comparing the two sees different InferredType descriptions.
  addAll(m, {"vector.create", "vector.normalize", "vector.abs", "vector.floor", "vector.ceil", "vector.sign",
             "vector.clamp", "vector.min", "vector.max", "vector.cross", "vector.lerp"},
         vector);
  // A length, a dot product and an angle are single numbers, so these must stay out of the vector
  // group.
  addAll(m, {"vector.magnitude", "vector.dot", "vector.angle"}, number);
}

// Besides constructors this table holds the task functions and the global clock functions, which
// belong to Roblox and not to the core Luau libraries.
void fillConstructors(TextKeyedMap<InferredType>& m) {
  addAll(m, {"task.defer", "task.delay", "task.spawn"}, kindType(TypeKind::Thread));
  addAll(m, {"task.wait", "tick", "time", "elapsedTime"}, kindType(TypeKind::Number));
  // The lookup sees only the call path, not the arguments, so Instance.new("Part") is typed as the
  // general Instance.
  addAll(m, {"Instance.new"}, namedType("Instance"));
  // The type names chosen here also serve as class keys in fillClassFields: Vector3.new leads to
  // "Vector3", whose field X leads to a number. Names without fields there, such as "Ray" or
  // "Rect", end the chain with null.
  addAll(m, {"Vector3.new"}, namedType("Vector3"));
  addAll(m, {"Vector2.new"}, namedType("Vector2"));
  addAll(m, {"CFrame.new", "CFrame.Angles", "CFrame.lookAt", "CFrame.fromEulerAnglesXYZ", "CFrame.fromEulerAnglesYXZ",
             "CFrame.fromMatrix"},
         namedType("CFrame"));
  addAll(m, {"Color3.new", "Color3.fromRGB", "Color3.fromHSV", "Color3.fromHex"}, namedType("Color3"));
  addAll(m, {"UDim.new"}, namedType("UDim"));
  addAll(m, {"UDim2.new", "UDim2.fromScale", "UDim2.fromOffset"}, namedType("UDim2"));
  addAll(m, {"Random.new"}, namedType("Random"));
  addAll(m, {"Rect.new"}, namedType("Rect"));
  addAll(m, {"Ray.new"}, namedType("Ray"));
  addAll(m, {"TweenInfo.new"}, namedType("TweenInfo"));
  addAll(m, {"BrickColor.new"}, namedType("BrickColor"));
  addAll(m, {"DateTime.now", "DateTime.fromUnixTimestamp"}, namedType("DateTime"));
  addAll(m, {"Font.new", "Font.fromName"}, namedType("Font"));
  addAll(m, {"NumberRange.new"}, namedType("NumberRange"));
  addAll(m, {"NumberSequence.new"}, namedType("NumberSequence"));
  addAll(m, {"ColorSequence.new"}, namedType("ColorSequence"));
  addAll(m, {"RaycastParams.new"}, namedType("RaycastParams"));
  addAll(m, {"OverlapParams.new"}, namedType("OverlapParams"));
}

// The key is the method name alone, without the receiver's type. GetAttribute and Clone are known
// instance methods but have no entry here, so asking for their result type gives null.
void fillInstanceMethodReturns(TextKeyedMap<InferredType>& m) {
  addAll(m, {"IsA", "IsDescendantOf", "IsAncestorOf", "HasTag"}, kindType(TypeKind::Boolean));
  addAll(m, {"GetFullName"}, kindType(TypeKind::String));
  addAll(m, {"GetChildren", "GetDescendants", "QueryDescendants", "GetTags", "GetAttributes"},
         kindType(TypeKind::Table));
  // Each of these searches returns nil when nothing matches, so the Instance is optional.
  addAll(m, {"FindFirstChild", "FindFirstChildOfClass", "FindFirstChildWhichIsA", "FindFirstAncestor",
             "FindFirstAncestorOfClass", "FindFirstAncestorWhichIsA"},
         namedType("Instance", true));
  // Called without a timeout, this waits until the child exists, which is why the type is not
  // optional.
  addAll(m, {"WaitForChild"}, namedType("Instance"));
  // These belong to Workspace and Random and not to instances in general. They are absent from
  // robloxInstanceMethodNames, so calling one does not make detectRobloxInstance report an
  // Instance.
  addAll(m, {"GetServerTimeNow", "NextNumber", "NextInteger"}, kindType(TypeKind::Number));
}

// Each table lists only the fields entered under that exact name, with nothing inherited: Name is
// found under "Instance" but gives null under "Player", and Position is found under "BasePart" but
// not "Part". Each reference taken from classes is finished with before the next class is added;
// keep it so, because an insertion could move the inner tables in some map types.
void fillClassFields(TextKeyedMap<TextKeyedMap<InferredType>>& classes) {
  const InferredType number = kindType(TypeKind::Number), string = kindType(TypeKind::String),
                     boolean = kindType(TypeKind::Boolean);
  const InferredType vector3 = namedType("Vector3"), cframe = namedType("CFrame"),
                     optionalBasePart = namedType("BasePart", true);
  auto& instance = classes["Instance"];
  addAll(instance, {"Name", "ClassName"}, string);
  // Parent is nil for an instance that has been created but not yet placed in the tree.
  addAll(instance, {"Parent"}, namedType("Instance", true));
  addAll(instance, {"Archivable"}, boolean);

  auto& player = classes["Player"];
  addAll(player, {"UserId", "AccountAge"}, number);
  addAll(player, {"DisplayName"}, string);
  // A player has no character before spawning, so code reading this field must reckon with nil.
  addAll(player, {"Character"}, namedType("Model", true));
  addAll(player, {"Team"}, namedType("Team", true));
  addAll(player, {"TeamColor"}, namedType("BrickColor"));
  addAll(player, {"Neutral"}, boolean);
  addAll(player, {"Backpack"}, namedType("Backpack"));
  addAll(player, {"PlayerGui"}, namedType("PlayerGui"));

  // LocalPlayer is set only in code running on a client; on the server it is nil.
  addAll(classes["Players"], {"LocalPlayer"}, namedType("Player", true));

  auto& humanoid = classes["Humanoid"];
  addAll(humanoid, {"Health", "MaxHealth", "WalkSpeed", "JumpPower", "JumpHeight", "HipHeight"}, number);
  addAll(humanoid, {"MoveDirection"}, vector3);
  // SeatPart is nil while the humanoid is not sitting.
  addAll(humanoid, {"RootPart", "SeatPart"}, optionalBasePart);
  addAll(humanoid, {"Sit", "Jump", "PlatformStand", "AutoRotate"}, boolean);

  auto& basePart = classes["BasePart"];
  addAll(basePart, {"Position", "Size", "Orientation", "AssemblyLinearVelocity", "AssemblyAngularVelocity"}, vector3);
  addAll(basePart, {"CFrame"}, cframe);
  addAll(basePart, {"Color"}, namedType("Color3"));
  addAll(basePart, {"BrickColor"}, namedType("BrickColor"));
  addAll(basePart, {"Transparency", "Reflectance", "AssemblyMass"}, number);
  addAll(basePart, {"Anchored", "CanCollide", "CanTouch", "CanQuery", "Massless"}, boolean);

  auto& model = classes["Model"];
  addAll(model, {"PrimaryPart"}, optionalBasePart);
  addAll(model, {"WorldPivot"}, cframe);

  auto& camera = classes["Camera"];
  addAll(camera, {"CFrame", "Focus"}, cframe);
  addAll(camera, {"FieldOfView"}, number);
  addAll(camera, {"ViewportSize"}, namedType("Vector2"));
  // The subject can be a Humanoid or a part, so only their common base is recorded.
  addAll(camera, {"CameraSubject"}, namedType("Instance", true));

  auto& sound = classes["Sound"];
  addAll(sound, {"SoundId"}, string);
  addAll(sound, {"TimeLength", "TimePosition", "PlaybackSpeed", "Volume"}, number);
  addAll(sound, {"IsPlaying", "IsLoaded", "Looped"}, boolean);

  auto& workspace = classes["Workspace"];
  addAll(workspace, {"CurrentCamera"}, namedType("Camera", true));
  addAll(workspace, {"Gravity"}, number);

  // From here on most keys are datatypes, which share the map with the classes. Field chains can
  // be followed by repeated lookup: CFrame on "BasePart" gives "CFrame", Position on that gives
  // "Vector3", and X on that gives a number.
  auto& cframeFields = classes["CFrame"];
  addAll(cframeFields, {"Position", "LookVector", "RightVector", "UpVector"}, vector3);
  addAll(cframeFields, {"Rotation"}, cframe);
  addAll(cframeFields, {"X", "Y", "Z"}, number);

  auto& vector3Fields = classes["Vector3"];
  addAll(vector3Fields, {"X", "Y", "Z", "Magnitude"}, number);
  addAll(vector3Fields, {"Unit"}, vector3);

  auto& vector2Fields = classes["Vector2"];
  addAll(vector2Fields, {"X", "Y", "Magnitude"}, number);
  addAll(vector2Fields, {"Unit"}, namedType("Vector2"));

  addAll(classes["Color3"], {"R", "G", "B"}, number);
  addAll(classes["UDim"], {"Scale", "Offset"}, number);
  // X and Width name the same component, as do Y and Height. Each is a UDim, not a number; the
  // number comes one step later, through Scale or Offset.
  addAll(classes["UDim2"], {"X", "Y", "Width", "Height"}, namedType("UDim"));
  addAll(classes["RBXScriptConnection"], {"Connected"}, boolean);

  auto& raycastResult = classes["RaycastResult"];
  // Typed more narrowly than the field's name suggests, because raycasts hit parts or terrain, and
  // Terrain is itself a BasePart.
  addAll(raycastResult, {"Instance"}, namedType("BasePart"));
  addAll(raycastResult, {"Position", "Normal"}, vector3);
  addAll(raycastResult, {"Distance"}, number);
}

// The pointer refers to the value inside the map, so the map must outlive it. Passing a temporary
// map would leave it dangling.
const InferredType* find(const TextKeyedMap<InferredType>& map, std::string_view key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

bool contains(const TextKeySet& set, std::string_view name) { return set.find(name) != set.end(); }

// Built while the library loads, before the type systems register and any
// request runs.
[[maybe_unused]] const RobloxTables& loadTimeRobloxTables = robloxTables();

}  // namespace

// The fill functions do not read each other's tables, so their order is free. None of them may
// call robloxTables() or a lookup built on it: the static object is still being initialised at
// that point, and entering its initialisation again is undefined behaviour.
RobloxTables::RobloxTables() {
  fillCoreStdlib(coreStdlibReturnTypes);
  fillConstructors(robloxConstructorReturnTypes);
  fillInstanceMethodReturns(robloxInstanceMethodReturnTypes);
  fillClassFields(robloxClassFieldTypes);
  // Without a description this set decides which IsA guards the parameter detector accepts.
  // Abstract bases such as BasePart and GuiObject are included because IsA accepts them.
  // "Instance" is not in the set, so with a null description an IsA guard on it falls through to
  // the later stages.
  addAll(robloxBuiltinClassNames,
         {"BasePart", "Part", "MeshPart", "UnionOperation", "WedgePart", "CornerWedgePart", "TrussPart",
          "SpawnLocation", "Seat", "VehicleSeat", "Model", "Folder", "Humanoid", "Player", "Players", "Camera",
          "Attachment", "Bone", "Constraint", "WeldConstraint", "Motor6D", "Weld", "AlignPosition",
          "AlignOrientation", "ParticleEmitter", "Light", "PointLight", "SpotLight", "SurfaceLight", "Sound",
          "SoundGroup", "Beam", "Trail", "Decal", "Texture", "SurfaceAppearance", "BillboardGui", "SurfaceGui",
          "ScreenGui", "Frame", "ScrollingFrame", "TextLabel", "TextButton", "TextBox", "ImageLabel", "ImageButton",
          "ViewportFrame", "CanvasGroup", "UIListLayout", "UIGridLayout", "UICorner", "UIStroke", "UIPadding",
          "Script", "LocalScript", "ModuleScript", "RemoteEvent", "RemoteFunction", "BindableEvent",
          "BindableFunction", "UnreliableRemoteEvent", "Highlight", "Animator", "Animation", "AnimationTrack", "Tool",
          "Accessory", "GuiObject", "Tween", "Team", "Backpack", "PlayerGui", "PlayerScripts", "DataModel",
          "ProximityPrompt", "ClickDetector", "DragDetector", "CollectionService", "RunService", "TweenService",
          "UserInputService", "ReplicatedStorage", "ServerStorage", "ServerScriptService", "Workspace", "Lighting",
          "Debris", "SoundService", "StarterGui", "StarterPack", "StarterPlayer", "Teams", "HttpService",
          "DataStoreService", "MarketplaceService", "PhysicsService", "PathfindingService", "ContextActionService",
          "GuiService", "TeleportService", "TextService", "BadgeService", "GroupService", "LocalizationService",
          "MemoryStoreService", "MessagingService", "PolicyService", "ProximityPromptService", "SocialService",
          "VoiceChatService", "ContentProvider", "AssetService", "InsertService"});
  // Primitive names such as "string" and "table" are absent, so the detector does not return them
  // as Roblox types. "Instance" is present and gets special treatment there.
  addAll(robloxDatatypeNames,
         {"Instance", "Vector3", "Vector2", "Vector3int16", "Vector2int16", "CFrame", "Color3", "BrickColor", "UDim",
          "UDim2", "Ray", "Rect", "Random", "TweenInfo", "DateTime", "Font", "NumberRange", "NumberSequence",
          "ColorSequence", "RaycastParams", "RaycastResult", "OverlapParams", "RBXScriptSignal",
          "RBXScriptConnection", "Enum", "EnumItem", "Enums", "Axes", "Faces", "Region3", "Region3int16",
          "PhysicalProperties", "PathWaypoint", "NumberSequenceKeypoint", "ColorSequenceKeypoint",
          "CatalogSearchParams", "DockWidgetPluginGuiInfo", "FloatCurveKey", "SharedTable", "RotationCurveKey",
          "Secret"});
  // A single call of one of these makes detectRobloxInstance return true. Adding a name that
  // script-made objects commonly define would turn such parameters into instances.
  addAll(robloxInstanceMethodNames,
         {"IsA", "IsDescendantOf", "IsAncestorOf", "GetAttribute", "SetAttribute", "GetAttributes",
          "GetAttributeChangedSignal", "QueryDescendants", "GetChildren", "GetDescendants", "FindFirstChild",
          "FindFirstChildOfClass", "FindFirstChildWhichIsA", "FindFirstAncestor", "FindFirstAncestorOfClass",
          "FindFirstAncestorWhichIsA", "WaitForChild", "GetFullName", "GetPropertyChangedSignal", "AddTag",
          "RemoveTag", "HasTag", "GetTags", "Clone"});
  // Lists subclasses only: isRobloxBasePartClass("BasePart") is false, so a caller that wants the
  // base class included must test that name itself. The GuiObject set below follows the same rule.
  addAll(robloxBasePartClasses, {"Part", "MeshPart", "UnionOperation", "WedgePart", "CornerWedgePart", "TrussPart",
                                 "SpawnLocation", "Seat", "VehicleSeat"});
  addAll(robloxGuiObjectClasses, {"Frame", "ScrollingFrame", "TextLabel", "TextButton", "TextBox", "ImageLabel",
                                  "ImageButton", "ViewportFrame", "CanvasGroup"});
}

// A static inside a function is built on first use, so a call from another source file's load-time
// initialiser still finds a filled table. Threads arriving during construction wait for it to
// finish.
const RobloxTables& robloxTables() {
  // Never destroyed, so that no thread still running at exit reads a destroyed table.
  static const RobloxTables* const tables = new RobloxTables();
  return *tables;
}

// The empty test comes first so that an empty name does not fetch the description. For other names
// it is fetched before the built-in set is tried, even when that set holds the name.
bool isRobloxClassName(std::string_view name) {
  return !name.empty() && isRobloxClassNameWithDump(name, defaultRobloxAPIDump());
}

// Either source is enough for a yes, so a class missing from the description is still accepted
// when the built-in set has it.
bool isRobloxClassNameWithDump(std::string_view name, const RobloxAPIDump* dump) {
  if (dump != nullptr && dump->hasClass(name)) return true;
  return contains(robloxTables().robloxBuiltinClassNames, name);
}

// The whole path must match: "math.floor" finds a number, "floor" gives null.
const InferredType* coreStdlibReturnType(std::string_view callPath) {
  return find(robloxTables().coreStdlibReturnTypes, callPath);
}

const InferredType* robloxConstructorReturnType(std::string_view callPath) {
  return find(robloxTables().robloxConstructorReturnTypes, callPath);
}

// A table of the script's own with a GetChildren method gets the same answer, so the caller has to
// judge whether the receiver is an instance.
const InferredType* robloxInstanceMethodReturnType(std::string_view method) {
  return find(robloxTables().robloxInstanceMethodReturnTypes, method);
}

// Null covers both an unknown class and an unknown field, and the caller cannot tell them apart:
// "Color3" with "R" gives a number, while "Color3" with "X" and "Part" with "Size" both give null.
const InferredType* robloxClassFieldType(std::string_view className, std::string_view field) {
  const auto& classes = robloxTables().robloxClassFieldTypes;
  auto it = classes.find(className);
  return it == classes.end() ? nullptr : find(it->second, field);
}

bool isRobloxInstanceMethod(std::string_view method) {
  return contains(robloxTables().robloxInstanceMethodNames, method);
}
// Unlike isRobloxClassName, this and the checks below read the fixed sets only and do not fetch
// the description.
bool isRobloxBuiltinClassName(std::string_view name) { return contains(robloxTables().robloxBuiltinClassNames, name); }
bool isRobloxDatatypeName(std::string_view name) { return contains(robloxTables().robloxDatatypeNames, name); }
bool isRobloxBasePartClass(std::string_view name) { return contains(robloxTables().robloxBasePartClasses, name); }
bool isRobloxGuiObjectClass(std::string_view name) { return contains(robloxTables().robloxGuiObjectClasses, name); }

}  // namespace mordwyn::decompiler::types
