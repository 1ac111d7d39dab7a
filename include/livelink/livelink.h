#pragma once
// Live link 2 messages (codes 10000-10016): a host application streams its scene
// in and pulls rendered frames back.

#include "livelink.pb.h"
#include "livelink/proto_message.h"

namespace Morvo::DR2 {

// Marks the protocol; error records of its messages name the header "livelink".
class DR2Message : public ProtoMessages::PayloadMessage {
 public:
  static constexpr const char* kHeader = "livelink";

 protected:
  DR2Message() = default;
  ~DR2Message() override = default;
};

}  // namespace Morvo::DR2

namespace Morvo::LiveLink {

constexpr Networking::MessageCode kFirstCode = 10000;
constexpr Networking::MessageCode kLastCode = 10016;

// One class per message; the starters begin a conversation, all others are
// sent inside one.
template <class Payload, Networking::MessageCode Code, bool StartsConversation = false>
using Wrapper = ProtoMessages::Wrapper<DR2::DR2Message, Payload, Code, StartsConversation>;

using BeginLiveLinkJob = Wrapper<Proto::MsgBeginLiveLinkJob, 10000, true>;
using JobAcceptedByLiveLinkServer = Wrapper<Proto::MsgJobAcceptedByLiveLinkServer, 10001>;
using BeginRendering = Wrapper<Proto::MsgBeginRendering, 10002>;
using SceneAssetFile = Wrapper<Proto::MsgSceneAssetFile, 10003>;
using GetSceneAssetFile = Wrapper<Proto::MsgGetSceneAssetFile, 10004>;
using ClientBeginFrame = Wrapper<Proto::MsgClientBeginFrame, 10005>;
using RequestMainSceneStreamFromClient = Wrapper<Proto::MsgRequestMainSceneStreamFromClient, 10006>;
using ReceiveMainSceneStreamFromClient = Wrapper<Proto::MsgReceiveMainSceneStreamFromClient, 10007>;
using ReceiveSceneUpdateFromClient = Wrapper<Proto::MsgReceiveSceneUpdateFromClient, 10008>;
using PellornPropertyChanged = Wrapper<Proto::MsgPellornPropertyChanged, 10009>;
using UserCameraChanged = Wrapper<Proto::MsgUserCameraChanged, 10010>;
using UserLightChanged = Wrapper<Proto::MsgUserLightChanged, 10011>;
using UserNodeChanged = Wrapper<Proto::MsgUserNodeChanged, 10012>;
using ImageDataRequest = Wrapper<Proto::MsgImageDataRequest, 10013>;
using ImageDataResult = Wrapper<Proto::MsgImageDataResult, 10014>;
using NotifyCloseUponDisconnect = Wrapper<Proto::MsgNotifyCloseUponDisconnect, 10015>;
using NotifyCloseUponDisconnectAck = Wrapper<Proto::MsgNotifyCloseUponDisconnectAck, 10016>;

// A new, empty message of that code, or null for a code outside 10000-10016.
DR2::DR2Message* createMessage(Networking::MessageCode code);

}  // namespace Morvo::LiveLink
