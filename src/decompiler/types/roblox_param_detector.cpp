/*
 * Guesses which Roblox class or datatype a function parameter holds from ParamEvidence, a record
 * of the guards, fields and methods seen on it. detectRobloxParamTypeWithDump runs the stages in
 * order and returns the first answer: guards, class members, datatype members, the API
 * description, then the generic Instance. The member tests share one idea: a distinctive name
 * decides alone, while a name that plain tables may also carry needs the userdata flag or a second
 * member. The order of tests is part of the logic, since some evidence satisfies several of them.
 * No state is kept between calls.
 */
#include "decompiler/types/roblox_param_detector.h"

#include "decompiler/types/roblox_api_dump.h"
#include "decompiler/types/roblox_tables.h"

namespace mordwyn::decompiler::types {

bool detectRobloxPlayer(const ParamEvidence& e) {
  if (e.hasAnyMethod({"Kick", "GetRankInGroup", "GetRoleInGroup", "IsInGroup", "IsFriendsWith", "GetFriendsOnline",
                      "LoadCharacter", "LoadCharacterWithHumanoidDescription", "RequestStreamAroundAsync",
                      "GetJoinData", "GetNetworkPing", "HasAppearanceLoaded", "DistanceFromCharacter"}))
    return true;
  if (e.hasAnyField({"UserId", "AccountAge", "PlayerGui", "PlayerScripts", "StarterGear", "CharacterAdded",
                     "CharacterRemoving", "CharacterAppearanceLoaded", "MembershipType", "FollowUserId",
                     "CameraMaxZoomDistance", "CameraMinZoomDistance", "DevEnableMouseLock", "RespawnLocation",
                     "ReplicationFocus"}))
    return true;
  // On a userdata one of these shared names is enough. Name is left out because instances of other
  // classes have it too.
  if (e.isUserdata && e.hasAnyField({"Character", "DisplayName", "Backpack", "Team", "TeamColor"})) return true;
  // Without the userdata flag a script's own table could hold these names, so two are needed.
  // Character alone counts 1 and fails; Character with Name counts 2 and passes the last line as
  // well.
  if (e.countFields({"Character", "DisplayName", "Backpack", "Team", "TeamColor", "Name"}) < 2) return false;
  // TeamColor with Name alone says too little.
  return e.hasAnyField({"Character", "Backpack", "Team", "DisplayName"});
}

bool detectRobloxHumanoid(const ParamEvidence& e) {
  if (e.hasAnyMethod({"TakeDamage", "ChangeState", "GetState", "EquipTool", "UnequipTools", "ApplyDescription",
                      "GetAppliedDescription", "AddAccessory", "RemoveAccessories", "GetAccessories",
                      "BuildRigFromAttachments", "SetStateEnabled", "GetStateEnabled"}))
    return true;
  if (e.hasAnyField({"WalkSpeed", "JumpPower", "JumpHeight", "UseJumpPower", "HipHeight", "MoveDirection",
                     "FloorMaterial", "RigType", "SeatPart", "PlatformStand", "AutoRotate", "HealthDisplayType",
                     "HealthDisplayDistance", "NameDisplayDistance", "MoveToFinished"}))
    return true;
  if (e.isUserdata && e.hasAnyField({"Health", "MaxHealth", "RootPart", "Died"})) return true;
  // Health is required once the userdata flag is missing: MaxHealth with Died but no Health gives
  // false. Sit and Jump only support Health here and do not decide by themselves, even on a
  // userdata.
  if (!e.hasField("Health")) return false;
  return e.hasAnyField({"MaxHealth", "Died", "RootPart", "Sit", "Jump"});
}

bool detectRobloxBasePart(const ParamEvidence& e) {
  if (e.hasAnyMethod({"ApplyImpulse", "ApplyImpulseAtPosition", "ApplyAngularImpulse", "GetMass", "GetConnectedParts",
                      "GetTouchingParts", "GetJoints", "BreakJoints", "MakeJoints", "CanCollideWith",
                      "SetNetworkOwner", "GetNetworkOwner", "SetNetworkOwnershipAuto", "GetVelocityAtPosition",
                      "SubtractAsync", "UnionAsync", "IntersectAsync"}))
    return true;
  if (e.hasAnyField({"Anchored", "CanCollide", "CanTouch", "CanQuery", "Massless", "AssemblyLinearVelocity",
                     "AssemblyAngularVelocity", "AssemblyMass", "AssemblyCenterOfMass", "BrickColor", "Reflectance",
                     "CastShadow", "CollisionGroup", "CustomPhysicalProperties", "RootPriority", "Touched",
                     "TouchEnded", "TopSurface", "BottomSurface", "MaterialVariant"}))
    return true;
  // Position or CFrame must come with a second part property. A userdata using Position and Color
  // passes; the same two fields without the flag fail below, where CFrame is required and Color no
  // longer counts.
  if (e.isUserdata && e.hasAnyField({"CFrame", "Position"}) &&
      e.hasAnyField({"Size", "Transparency", "Material", "Color", "Orientation"}))
    return true;
  if (!e.hasField("CFrame")) return false;
  return e.hasAnyField({"Size", "Transparency", "Material"});
}

// Pivot methods exist on parts as well as models, and detectByMembers asks this test before
// detectRobloxBasePart. PivotTo with Anchored is therefore refused here and accepted there,
// because Anchored alone is enough for a BasePart.
bool detectRobloxModel(const ParamEvidence& e) {
  if (e.hasAnyMethod({"SetPrimaryPartCFrame", "GetPrimaryPartCFrame", "GetBoundingBox", "GetExtentsSize", "ScaleTo",
                      "GetScale", "TranslateBy", "AddPersistentPlayer", "RemovePersistentPlayer"}))
    return true;
  if (e.hasAnyField({"PrimaryPart", "WorldPivot", "ModelStreamingMode"})) return true;
  // Part-like fields leave pivots to the BasePart test.
  return e.isUserdata && e.hasAnyMethod({"PivotTo", "GetPivot"}) &&
         !e.hasAnyField({"Anchored", "CanCollide", "Transparency"});
}

bool detectRobloxSound(const ParamEvidence& e) {
  if (e.hasAnyField({"SoundId", "TimeLength", "PlaybackSpeed", "PlaybackLoudness", "RollOffMaxDistance",
                     "RollOffMinDistance", "RollOffMode", "SoundGroup", "PlayOnRemove"}))
    return true;
  // Play, Stop and Pause also belong to tweens and animation tracks, so a playback field must
  // confirm them: Play with Volume passes, Play alone does not.
  return e.hasAnyMethod({"Play", "Stop", "Pause", "Resume"}) &&
         e.hasAnyField({"Volume", "Looped", "IsPlaying", "IsLoaded", "TimePosition"});
}

bool detectRobloxInstance(const ParamEvidence& e) {
  // One call of a method from the fixed instance table is enough, whatever else the evidence
  // holds.
  for (const std::string& method : e.methodsCalled)
    if (isRobloxInstanceMethod(method)) return true;
  if (e.hasAnyField({"ClassName", "Archivable", "Destroying", "AncestryChanged", "ChildAdded", "ChildRemoved",
                     "DescendantAdded", "DescendantRemoving", "AttributeChanged"}))
    return true;
  // Plain tables often have a Name or a Parent, hence the demand for both fields and the userdata
  // flag.
  return e.isUserdata && e.hasField("Name") && e.hasField("Parent");
}

bool detectRobloxCFrame(const ParamEvidence& e) {
  if (e.hasAnyMethod({"ToWorldSpace", "ToObjectSpace", "PointToWorldSpace", "PointToObjectSpace", "VectorToWorldSpace",
                      "VectorToObjectSpace", "ToEulerAnglesXYZ", "ToEulerAnglesYXZ", "ToOrientation", "ToAxisAngle",
                      "Orthonormalize", "GetComponents"}))
    return true;
  if (e.hasAnyField({"LookVector", "RightVector", "UpVector", "XVector", "YVector", "ZVector"})) return true;
  // Inverse is a likely method name for script-made math objects too, so it counts only on a
  // userdata that also uses a coordinate or rotation field.
  return e.isUserdata && e.hasMethod("Inverse") && e.hasAnyField({"Position", "Rotation", "X", "Y", "Z"});
}

namespace {

// The classes recognised by their typical members, in the order they are
// tried; "" when none fires.
std::string_view detectByMembers(const ParamEvidence& e) {
  // The first match wins, so moving a test changes results: evidence with both UserId and
  // WalkSpeed is a Player. The returned views point at string literals and stay valid after the
  // call.
  if (detectRobloxPlayer(e)) return "Player";
  if (detectRobloxHumanoid(e)) return "Humanoid";
  if (e.hasAnyMethod({"WorldToScreenPoint", "WorldToViewportPoint", "ScreenPointToRay", "ViewportPointToRay",
                      "GetPartsObscuringTarget", "ZoomToExtents", "GetRenderCFrame"}) ||
      e.hasAnyField({"FieldOfView", "DiagonalFieldOfView", "MaxAxisFieldOfView", "ViewportSize", "CameraType",
                     "CameraSubject", "NearPlaneZ"}))
    return "Camera";
  if (e.hasAnyMethod({"FireServer", "FireClient", "FireAllClients"}) ||
      e.hasAnyField({"OnServerEvent", "OnClientEvent"}))
    return "RemoteEvent";
  if (e.hasAnyMethod({"InvokeServer", "InvokeClient"}) || e.hasAnyField({"OnServerInvoke", "OnClientInvoke"}))
    return "RemoteFunction";
  if (e.hasAnyField({"ActionText", "ObjectText", "HoldDuration", "MaxActivationDistance", "KeyboardKeyCode",
                     "GamepadKeyCode", "RequiresLineOfSight", "PromptButtonHoldBegan", "PromptButtonHoldEnded"}))
    return "ProximityPrompt";
  if (detectRobloxSound(e)) return "Sound";
  if (e.hasAnyField({"SpreadAngle", "LightEmission", "LightInfluence", "Squash"}) ||
      (e.hasMethod("Emit") && e.hasAnyField({"Enabled", "Rate", "Lifetime"})))
    return "ParticleEmitter";
  if (e.hasAnyMethod({"AdjustSpeed", "AdjustWeight", "GetTimeOfKeyframe", "GetMarkerReachedSignal"}) ||
      e.hasAnyField({"WeightCurrent", "WeightTarget", "KeyframeReached"}))
    return "AnimationTrack";
  // Humanoid has LoadAnimation too. A parameter that also uses WalkSpeed has already been returned
  // as Humanoid above.
  if (e.hasAnyMethod({"LoadAnimation", "GetPlayingAnimationTracks", "StepAnimations"}) ||
      e.hasField("AnimationPlayed"))
    return "Animator";
  if (e.hasAnyField({"PlaybackState", "TweenInfo"}) ||
      (e.isUserdata && e.hasField("Completed") && e.hasAnyMethod({"Play", "Cancel", "Pause"})))
    return "Tween";
  if (e.hasAnyField({"Grip", "GripPos", "GripForward", "GripRight", "GripUp", "RequiresHandle", "CanBeDropped",
                     "ToolTip"}) ||
      (e.hasField("Equipped") && e.hasField("Unequipped")))
    return "Tool";
  // This must stay ahead of the BasePart test: a userdata using Position, Size and AbsoluteSize
  // would satisfy that one as well.
  if (e.hasAnyMethod({"TweenSize", "TweenPosition", "TweenSizeAndPosition"}) ||
      e.hasAnyField({"BackgroundColor3", "BackgroundTransparency", "BorderColor3", "BorderSizePixel",
                     "ClipsDescendants", "LayoutOrder", "SizeConstraint", "AbsoluteSize", "AbsolutePosition",
                     "AbsoluteRotation", "AnchorPoint", "MouseButton1Click", "MouseButton1Down", "MouseButton1Up",
                     "MouseEnter", "MouseLeave"}))
    return "GuiObject";
  if (detectRobloxModel(e)) return "Model";
  if (detectRobloxBasePart(e)) return "BasePart";
  return "";
}

// The datatypes recognised by their members; not tried on a value a typeof
// guard has already shown to be an Instance.
std::string_view detectDatatype(const ParamEvidence& e) {
  if (detectRobloxCFrame(e)) return "CFrame";
  // All three channels decide alone, two need the userdata flag, and one is not enough. R and G on
  // a value not known to be userdata give 2 and fall through.
  const std::size_t rgb = e.countFields({"R", "G", "B"});
  if (e.hasAnyMethod({"ToHSV", "ToHex"}) || rgb == 3 || (rgb >= 2 && e.isUserdata)) return "Color3";
  // Rect also has Width and Height, so X or Y is needed to tell a UDim2 from it.
  if (e.isUserdata && e.hasField("Width") && e.hasField("Height") && e.hasAnyField({"X", "Y"})) return "UDim2";
  if (e.isUserdata && e.hasField("Scale") && e.hasField("Offset")) return "UDim";
  if (e.hasField("Instance") && e.hasField("Position") && e.hasAnyField({"Normal", "Distance", "Material"}))
    return "RaycastResult";
  if (e.hasAnyMethod({"NextNumber", "NextInteger", "NextUnitVector"})) return "Random";
  // Connect, Once or Wait alone counts only on a userdata; otherwise two different ones are
  // needed, such as Connect with Wait.
  if (e.hasMethod("ConnectParallel") || (e.isUserdata && e.hasAnyMethod({"Connect", "Once", "Wait"})) ||
      e.countMethods({"Connect", "Once", "Wait"}) >= 2)
    return "RBXScriptSignal";
  if ((e.hasMethod("Disconnect") && e.hasField("Connected")) || (e.isUserdata && e.hasMethod("Disconnect")))
    return "RBXScriptConnection";
  return "";
}

}  // namespace

std::string detectRobloxParamTypeWithDump(const ParamEvidence& e, const RobloxAPIDump* dump) {
  // Two different IsA guards mean the function tells alternatives apart, so neither is taken: Part
  // alone returns "Part", Part and Model fall through. The size check also makes it valid to
  // dereference begin().
  if (e.isAGuards.size() == 1 && isRobloxClassNameWithDump(*e.isAGuards.begin(), dump)) return *e.isAGuards.begin();

  bool instanceGuard = false;
  // Names such as "string" or "table" are not in the datatype table and fall through. A guard on
  // "Vector3" returns at once, while "Instance" is only remembered, because the members may still
  // reveal a narrower class.
  if (e.typeofGuards.size() == 1 && isRobloxDatatypeName(*e.typeofGuards.begin())) {
    if (*e.typeofGuards.begin() != "Instance") return *e.typeofGuards.begin();
    instanceGuard = true;
  }

  // The class and datatype tests by members find nothing on a parameter
  // with no field or method used, the usual case.
  if (!e.fieldsRead.empty() || !e.fieldsWritten.empty() || !e.methodsCalled.empty()) {
    if (std::string_view byMembers = detectByMembers(e); !byMembers.empty()) return std::string(byMembers);
    if (!instanceGuard)
      if (std::string_view datatype = detectDatatype(e); !datatype.empty()) return std::string(datatype);
  }

  // This stage stands outside the member check above, so it also runs for evidence without members
  // and after an Instance guard.
  if (dump != nullptr)
    if (std::string fromDescription = dump->detectClassFromEvidence(e); !fromDescription.empty())
      return fromDescription;

  // The || binds tighter than the ?:, so either the remembered guard or the instance test gives
  // "Instance".
  return instanceGuard || detectRobloxInstance(e) ? "Instance" : "";
}

std::string detectRobloxParamType(const ParamEvidence& evidence) {
  return detectRobloxParamTypeWithDump(evidence, defaultRobloxAPIDump());
}

}  // namespace mordwyn::decompiler::types
