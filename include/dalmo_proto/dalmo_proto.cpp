/*
 * Turns a message code of the session protocol into a new, empty message by handing the protocol's
 * class list to the shared createMatching template.
 */
#include "dalmo_proto/dalmo_proto.h"

namespace Morvo::Dalmo {

Dalmo::VMessage* createMessage(Networking::MessageCode code) {
  // A wrapper missing from this list could still be built and sent, but its code would come back
  // as null here, so each alias in the header needs an entry. The comparisons stop at the first
  // match: 11003 fails against three classes and then makes a SessionResponse, while 11022 runs
  // through the whole list and gives null.
  return ProtoMessages::createMatching<Dalmo::VMessage,
                                       CreateSession,
                                       JoinSession,
                                       DestroySession,
                                       SessionResponse,
                                       UploadScene,
                                       UploadAsset,
                                       UploadAck,
                                       UserMainCameraRepositioned,
                                       UserMainCameraRepositionedAck,
                                       RenderStarted,
                                       NewViewPoint,
                                       SwitchViewPoint,
                                       ChangeSceneProp,
                                       SetCameraTransform,
                                       PointOfInterest,
                                       GetWorldCoordinates,
                                       WorldCoordinates,
                                       GetStreamingStatistics,
                                       StreamingStatistics,
                                       GetSceneInfo,
                                       SceneDateTime,
                                       SceneGeoLocation>(code);
}

}  // namespace Morvo::Dalmo
