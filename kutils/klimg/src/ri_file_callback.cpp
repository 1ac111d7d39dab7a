/*
 * Gives RIFileCallback setters default bodies that return true, so a receiver overrides just those
 * whose data it wants. The readers pass decoded tags to these setters and mostly turn a false
 * answer into an error that ends the parse, so true is what carries an uninterested receiver
 * through to the end of the file.
 */
#include "kutils/klimg/ri_file.h"

// The receiver's default answers: accept and ignore.
bool RIFileCallback::setResolution(int32_t, int32_t, float) { return true; }
bool RIFileCallback::setNumChannels(int32_t) { return true; }
bool RIFileCallback::setChannel(int32_t, int32_t, int32_t, const char*, uint32_t) { return true; }
bool RIFileCallback::setImageData(KUtils::MBVTable&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t,
                                  int32_t) {
  return true;
}
bool RIFileCallback::setCameraInfo(const CameraInfo&) { return true; }
bool RIFileCallback::setKeloInfo(KeloInfoMap&) { return true; }
bool RIFileCallback::setRenderRegion(const RenderRegionInfo&) { return true; }
bool RIFileCallback::setPreview(KUtils::MBVTable&, int32_t, int32_t, int32_t) { return true; }
bool RIFileCallback::setSceneInfo(SceneInfo&) { return true; }
bool RIFileCallback::setStampData(PStream&) { return true; }
// True has a second meaning here: ParseTag() first asks with a null pointer, and true makes it
// read the block and pass the text in a second call, while false makes it write getTextBlock()
// into the stream.
bool RIFileCallback::setTextBlock(const char*) { return true; }
bool RIFileCallback::setOverlayTextData(PStream&) { return true; }
bool RIFileCallback::setKeloSettings(PStream&) { return true; }
bool RIFileCallback::setColorCorrections(PStream&) { return true; }
bool RIFileCallback::setColorCorrectionsKFB2(PStream&) { return true; }
bool RIFileCallback::setKeloRTSettings(PStream&) { return true; }
bool RIFileCallback::setResumingData(PStream&) { return true; }
bool RIFileCallback::setFrameNumber(int32_t) { return true; }
bool RIFileCallback::setEXRExtraAttr(KUtils::CharString&) { return true; }
bool RIFileCallback::setAttributeList(RIAttributeList&) { return true; }
bool RIFileCallback::setStampText(const char*) { return true; }
bool RIFileCallback::setCompressionInfo(int32_t, int32_t) { return true; }
bool RIFileCallback::setFileKind(int32_t) { return true; }
bool RIFileCallback::setDeep(int32_t) { return true; }
bool RIFileCallback::setTileSize(int32_t, int32_t) { return true; }
