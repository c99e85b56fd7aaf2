#include "decompiler/types/roblox_param_detector.h"

#include "decompiler/types/roblox_api_dump.h"
#include "decompiler/types/roblox_tables.h"

namespace mordwyn::decompiler {

bool DetectRobloxPlayer(const ParamEvidence& e) {
  if (e.HasAnyMethod({"Kick", "GetRankInGroup", "GetRoleInGroup", "IsInGroup", "IsFriendsWith", "GetFriendsOnline",
                      "LoadCharacter", "LoadCharacterWithHumanoidDescription", "RequestStreamAroundAsync",
                      "GetJoinData", "GetNetworkPing", "HasAppearanceLoaded", "DistanceFromCharacter"}))
    return true;
  if (e.HasAnyField({"UserId", "AccountAge", "PlayerGui", "PlayerScripts", "StarterGear", "CharacterAdded",
                     "CharacterRemoving", "CharacterAppearanceLoaded", "MembershipType", "FollowUserId",
                     "CameraMaxZoomDistance", "CameraMinZoomDistance", "DevEnableMouseLock", "RespawnLocation",
                     "ReplicationFocus"}))
    return true;
  if (e.IsUserdata && e.HasAnyField({"Character", "DisplayName", "Backpack", "Team", "TeamColor"})) return true;
  if (e.CountFields({"Character", "DisplayName", "Backpack", "Team", "TeamColor", "Name"}) < 2) return false;
  // TeamColor with Name alone says too little.
  return e.HasAnyField({"Character", "Backpack", "Team", "DisplayName"});
}

bool DetectRobloxHumanoid(const ParamEvidence& e) {
  if (e.HasAnyMethod({"TakeDamage", "ChangeState", "GetState", "EquipTool", "UnequipTools", "ApplyDescription",
                      "GetAppliedDescription", "AddAccessory", "RemoveAccessories", "GetAccessories",
                      "BuildRigFromAttachments", "SetStateEnabled", "GetStateEnabled"}))
    return true;
  if (e.HasAnyField({"WalkSpeed", "JumpPower", "JumpHeight", "UseJumpPower", "HipHeight", "MoveDirection",
                     "FloorMaterial", "RigType", "SeatPart", "PlatformStand", "AutoRotate", "HealthDisplayType",
                     "HealthDisplayDistance", "NameDisplayDistance", "MoveToFinished"}))
    return true;
  if (e.IsUserdata && e.HasAnyField({"Health", "MaxHealth", "RootPart", "Died"})) return true;
  if (!e.HasField("Health")) return false;
  return e.HasAnyField({"MaxHealth", "Died", "RootPart", "Sit", "Jump"});
}

bool DetectRobloxBasePart(const ParamEvidence& e) {
  if (e.HasAnyMethod({"ApplyImpulse", "ApplyImpulseAtPosition", "ApplyAngularImpulse", "GetMass", "GetConnectedParts",
                      "GetTouchingParts", "GetJoints", "BreakJoints", "MakeJoints", "CanCollideWith",
                      "SetNetworkOwner", "GetNetworkOwner", "SetNetworkOwnershipAuto", "GetVelocityAtPosition",
                      "SubtractAsync", "UnionAsync", "IntersectAsync"}))
    return true;
  if (e.HasAnyField({"Anchored", "CanCollide", "CanTouch", "CanQuery", "Massless", "AssemblyLinearVelocity",
                     "AssemblyAngularVelocity", "AssemblyMass", "AssemblyCenterOfMass", "BrickColor", "Reflectance",
                     "CastShadow", "CollisionGroup", "CustomPhysicalProperties", "RootPriority", "Touched",
                     "TouchEnded", "TopSurface", "BottomSurface", "MaterialVariant"}))
    return true;
  if (e.IsUserdata && e.HasAnyField({"CFrame", "Position"}) &&
      e.HasAnyField({"Size", "Transparency", "Material", "Color", "Orientation"}))
    return true;
  if (!e.HasField("CFrame")) return false;
  return e.HasAnyField({"Size", "Transparency", "Material"});
}

bool DetectRobloxModel(const ParamEvidence& e) {
  if (e.HasAnyMethod({"SetPrimaryPartCFrame", "GetPrimaryPartCFrame", "GetBoundingBox", "GetExtentsSize", "ScaleTo",
                      "GetScale", "TranslateBy", "AddPersistentPlayer", "RemovePersistentPlayer"}))
    return true;
  if (e.HasAnyField({"PrimaryPart", "WorldPivot", "ModelStreamingMode"})) return true;
  // Part-like fields leave pivots to the BasePart test.
  return e.IsUserdata && e.HasAnyMethod({"PivotTo", "GetPivot"}) &&
         !e.HasAnyField({"Anchored", "CanCollide", "Transparency"});
}

bool DetectRobloxSound(const ParamEvidence& e) {
  if (e.HasAnyField({"SoundId", "TimeLength", "PlaybackSpeed", "PlaybackLoudness", "RollOffMaxDistance",
                     "RollOffMinDistance", "RollOffMode", "SoundGroup", "PlayOnRemove"}))
    return true;
  return e.HasAnyMethod({"Play", "Stop", "Pause", "Resume"}) &&
         e.HasAnyField({"Volume", "Looped", "IsPlaying", "IsLoaded", "TimePosition"});
}

bool DetectRobloxInstance(const ParamEvidence& e) {
  for (const std::string& method : e.MethodsCalled)
    if (IsRobloxInstanceMethod(method)) return true;
  if (e.HasAnyField({"ClassName", "Archivable", "Destroying", "AncestryChanged", "ChildAdded", "ChildRemoved",
                     "DescendantAdded", "DescendantRemoving", "AttributeChanged"}))
    return true;
  return e.IsUserdata && e.HasField("Name") && e.HasField("Parent");
}

bool DetectRobloxCFrame(const ParamEvidence& e) {
  if (e.HasAnyMethod({"ToWorldSpace", "ToObjectSpace", "PointToWorldSpace", "PointToObjectSpace", "VectorToWorldSpace",
                      "VectorToObjectSpace", "ToEulerAnglesXYZ", "ToEulerAnglesYXZ", "ToOrientation", "ToAxisAngle",
                      "Orthonormalize", "GetComponents"}))
    return true;
  if (e.HasAnyField({"LookVector", "RightVector", "UpVector", "XVector", "YVector", "ZVector"})) return true;
  return e.IsUserdata && e.HasMethod("Inverse") && e.HasAnyField({"Position", "Rotation", "X", "Y", "Z"});
}

namespace {

// The classes recognised by their typical members, in the order they are
// tried; "" when none fires.
std::string_view detectByMembers(const ParamEvidence& e) {
  if (DetectRobloxPlayer(e)) return "Player";
  if (DetectRobloxHumanoid(e)) return "Humanoid";
  if (e.HasAnyMethod({"WorldToScreenPoint", "WorldToViewportPoint", "ScreenPointToRay", "ViewportPointToRay",
                      "GetPartsObscuringTarget", "ZoomToExtents", "GetRenderCFrame"}) ||
      e.HasAnyField({"FieldOfView", "DiagonalFieldOfView", "MaxAxisFieldOfView", "ViewportSize", "CameraType",
                     "CameraSubject", "NearPlaneZ"}))
    return "Camera";
  if (e.HasAnyMethod({"FireServer", "FireClient", "FireAllClients"}) ||
      e.HasAnyField({"OnServerEvent", "OnClientEvent"}))
    return "RemoteEvent";
  if (e.HasAnyMethod({"InvokeServer", "InvokeClient"}) || e.HasAnyField({"OnServerInvoke", "OnClientInvoke"}))
    return "RemoteFunction";
  if (e.HasAnyField({"ActionText", "ObjectText", "HoldDuration", "MaxActivationDistance", "KeyboardKeyCode",
                     "GamepadKeyCode", "RequiresLineOfSight", "PromptButtonHoldBegan", "PromptButtonHoldEnded"}))
    return "ProximityPrompt";
  if (DetectRobloxSound(e)) return "Sound";
  if (e.HasAnyField({"SpreadAngle", "LightEmission", "LightInfluence", "Squash"}) ||
      (e.HasMethod("Emit") && e.HasAnyField({"Enabled", "Rate", "Lifetime"})))
    return "ParticleEmitter";
  if (e.HasAnyMethod({"AdjustSpeed", "AdjustWeight", "GetTimeOfKeyframe", "GetMarkerReachedSignal"}) ||
      e.HasAnyField({"WeightCurrent", "WeightTarget", "KeyframeReached"}))
    return "AnimationTrack";
  if (e.HasAnyMethod({"LoadAnimation", "GetPlayingAnimationTracks", "StepAnimations"}) ||
      e.HasField("AnimationPlayed"))
    return "Animator";
  if (e.HasAnyField({"PlaybackState", "TweenInfo"}) ||
      (e.IsUserdata && e.HasField("Completed") && e.HasAnyMethod({"Play", "Cancel", "Pause"})))
    return "Tween";
  if (e.HasAnyField({"Grip", "GripPos", "GripForward", "GripRight", "GripUp", "RequiresHandle", "CanBeDropped",
                     "ToolTip"}) ||
      (e.HasField("Equipped") && e.HasField("Unequipped")))
    return "Tool";
  if (e.HasAnyMethod({"TweenSize", "TweenPosition", "TweenSizeAndPosition"}) ||
      e.HasAnyField({"BackgroundColor3", "BackgroundTransparency", "BorderColor3", "BorderSizePixel",
                     "ClipsDescendants", "LayoutOrder", "SizeConstraint", "AbsoluteSize", "AbsolutePosition",
                     "AbsoluteRotation", "AnchorPoint", "MouseButton1Click", "MouseButton1Down", "MouseButton1Up",
                     "MouseEnter", "MouseLeave"}))
    return "GuiObject";
  if (DetectRobloxModel(e)) return "Model";
  if (DetectRobloxBasePart(e)) return "BasePart";
  return "";
}

// The datatypes recognised by their members; not tried on a value a typeof
// guard has already shown to be an Instance.
std::string_view detectDatatype(const ParamEvidence& e) {
  if (DetectRobloxCFrame(e)) return "CFrame";
  const std::size_t rgb = e.CountFields({"R", "G", "B"});
  if (e.HasAnyMethod({"ToHSV", "ToHex"}) || rgb == 3 || (rgb >= 2 && e.IsUserdata)) return "Color3";
  if (e.IsUserdata && e.HasField("Width") && e.HasField("Height") && e.HasAnyField({"X", "Y"})) return "UDim2";
  if (e.IsUserdata && e.HasField("Scale") && e.HasField("Offset")) return "UDim";
  if (e.HasField("Instance") && e.HasField("Position") && e.HasAnyField({"Normal", "Distance", "Material"}))
    return "RaycastResult";
  if (e.HasAnyMethod({"NextNumber", "NextInteger", "NextUnitVector"})) return "Random";
  if (e.HasMethod("ConnectParallel") || (e.IsUserdata && e.HasAnyMethod({"Connect", "Once", "Wait"})) ||
      e.CountMethods({"Connect", "Once", "Wait"}) >= 2)
    return "RBXScriptSignal";
  if ((e.HasMethod("Disconnect") && e.HasField("Connected")) || (e.IsUserdata && e.HasMethod("Disconnect")))
    return "RBXScriptConnection";
  return "";
}

}  // namespace

std::string detectRobloxParamTypeWithDump(const ParamEvidence& e, const RobloxAPIDump* dump) {
  if (e.IsAGuards.size() == 1 && isRobloxClassNameWithDump(*e.IsAGuards.begin(), dump)) return *e.IsAGuards.begin();

  bool instanceGuard = false;
  if (e.TypeofGuards.size() == 1 && IsRobloxDatatypeName(*e.TypeofGuards.begin())) {
    if (*e.TypeofGuards.begin() != "Instance") return *e.TypeofGuards.begin();
    instanceGuard = true;
  }

  if (std::string_view byMembers = detectByMembers(e); !byMembers.empty()) return std::string(byMembers);
  if (!instanceGuard)
    if (std::string_view datatype = detectDatatype(e); !datatype.empty()) return std::string(datatype);

  if (dump != nullptr)
    if (std::string fromDescription = dump->DetectClassFromEvidence(e); !fromDescription.empty())
      return fromDescription;

  return instanceGuard || DetectRobloxInstance(e) ? "Instance" : "";
}

std::string DetectRobloxParamType(const ParamEvidence& evidence) {
  return detectRobloxParamTypeWithDump(evidence, DefaultRobloxAPIDump());
}

}  // namespace mordwyn::decompiler
