/*
 * Makes the live link's messages from their codes: its one function passes the class list to the
 * createMatching template, which allocates the first class whose kCode fits.
 */
#include "livelink/livelink.h"

namespace Morvo::LiveLink {

DR2::DR2Message* createMessage(Networking::MessageCode code) {
  // A new message class needs an entry here as well as its alias in the header, or its code gives
  // null. The caller owns the result and frees it through destroySelf, as the destructors are not
  // public.
  return ProtoMessages::createMatching<DR2::DR2Message,
                                       BeginLiveLinkJob,
                                       JobAcceptedByLiveLinkServer,
                                       BeginRendering,
                                       SceneAssetFile,
                                       GetSceneAssetFile,
                                       ClientBeginFrame,
                                       RequestMainSceneStreamFromClient,
                                       ReceiveMainSceneStreamFromClient,
                                       ReceiveSceneUpdateFromClient,
                                       PellornPropertyChanged,
                                       UserCameraChanged,
                                       UserLightChanged,
                                       UserNodeChanged,
                                       ImageDataRequest,
                                       ImageDataResult,
                                       NotifyCloseUponDisconnect,
                                       NotifyCloseUponDisconnectAck>(code);
}

}  // namespace Morvo::LiveLink
