#pragma once
// Session-protocol messages (codes 11000-11021): the program as a client of a
// multi-user session server.

#include "dalmo_proto.pb.h"
#include "livelink/proto_message.h"

namespace Morvo::Dalmo {

// Marks the protocol; error records of its messages name the header "dalmo_proto".
class VMessage : public ProtoMessages::PayloadMessage {
 public:
  static constexpr const char* kHeader = "dalmo_proto";

 protected:
  VMessage() = default;
  ~VMessage() override = default;
};


constexpr Networking::MessageCode kFirstCode = 11000;
constexpr Networking::MessageCode kLastCode = 11021;

// One class per message; the starters begin a conversation, all others are
// sent inside one.
template <class Payload, Networking::MessageCode Code, bool StartsConversation = false>
using Wrapper = ProtoMessages::Wrapper<Dalmo::VMessage, Payload, Code, StartsConversation>;

using CreateSession = Wrapper<Proto::MsgCreateSession, 11000, true>;
using JoinSession = Wrapper<Proto::MsgJoinSession, 11001, true>;
using DestroySession = Wrapper<Proto::MsgDestroySession, 11002>;
using SessionResponse = Wrapper<Proto::MsgSessionResponse, 11003>;
using UploadScene = Wrapper<Proto::MsgUploadScene, 11004>;
using UploadAsset = Wrapper<Proto::MsgUploadAsset, 11005>;
using UploadAck = Wrapper<Proto::MsgUploadAck, 11006>;
using UserMainCameraRepositioned = Wrapper<Proto::MsgUserMainCameraRepositioned, 11007>;
using UserMainCameraRepositionedAck = Wrapper<Proto::MsgUserMainCameraRepositionedAck, 11008>;
using RenderStarted = Wrapper<Proto::MsgRenderStarted, 11009>;
using NewViewPoint = Wrapper<Proto::MsgNewViewPoint, 11010>;
using SwitchViewPoint = Wrapper<Proto::MsgSwitchViewPoint, 11011>;
using ChangeSceneProp = Wrapper<Proto::MsgChangeSceneProp, 11012>;
using SetCameraTransform = Wrapper<Proto::MsgSetCameraTransform, 11013>;
using PointOfInterest = Wrapper<Proto::MsgPointOfInterest, 11014>;
using GetWorldCoordinates = Wrapper<Proto::MsgGetWorldCoordinates, 11015>;
using WorldCoordinates = Wrapper<Proto::MsgWorldCoordinates, 11016>;
using GetStreamingStatistics = Wrapper<Proto::MsgGetStreamingStatistics, 11017>;
using StreamingStatistics = Wrapper<Proto::MsgStreamingStatistics, 11018>;
using GetSceneInfo = Wrapper<Proto::MsgGetSceneInfo, 11019>;
using SceneDateTime = Wrapper<Proto::MsgSceneDateTime, 11020>;
using SceneGeoLocation = Wrapper<Proto::MsgSceneGeoLocation, 11021>;

// A new, empty message of that code, or null for a code outside 11000-11021.
Dalmo::VMessage* createMessage(Networking::MessageCode code);

}  // namespace Morvo::Dalmo
