/*
 * Gives a renderer plug-in its interfaces and supplies default behaviour for a distributed
 * renderer. Callers reach optional features through getInterface, so a renderer lacking live link
 * or set-active support yields null and the helpers here turn that into false or a no-op. The
 * distributed part adapts session, parameter and stream hooks to the renderer's own data
 * functions.
 */
#include "kelo/plugin_renderer.h"

#include "kutils/streams/pmem_stream.h"

namespace KUtils {

KeloPluginRenderer::KeloPluginRenderer(PluginManager* manager) : KeloRenderer(manager) {}

KeloPluginRenderer::~KeloPluginRenderer() = default;

void KeloPluginRenderer::init(PluginManager* manager) {
  setPluginManager(manager);
  sequence_.setDefaults();
}

PluginInterface* KeloPluginRenderer::getInterface(uint64_t id) const {
  if (id == kPluginRendererInterfaceId) {
    // The inner cast picks the right base subobject; the const_cast is needed because this const
    // method hands out a mutable interface.
    return const_cast<KeloPluginRendererInterface*>(static_cast<const KeloPluginRendererInterface*>(this));
  }
  return PluginBase::getInterface(id);
}

int KeloPluginRenderer::getRenderData(const void*, const void* request, uint32_t requestLength, void** reply,
                                      uint32_t* replyLength) {
  // api_ points to a pointer, read at call time, so a later change of the API is seen here; null
  // is passed while api_ is unset.
  return requestClientRenderData(api_ ? *api_ : nullptr, request, requestLength, reply, replyLength);
}

bool KeloPluginRenderer::isStreamTransferRunning() const {
  const auto* link = static_cast<const LiveLinkInterface*>(getInterface(kLiveLinkInterfaceId));
  return link && link->isLiveLink() != 0;
}

PMemStream* KeloDistributedRenderer::newStream() { return new PMemStream(1 << 20); }

void KeloDistributedRenderer::deleteStream(PStream* stream) { delete stream; }

DistributedRendererSetActiveInterface* KeloDistributedRenderer::setActive() const {
  return static_cast<DistributedRendererSetActiveInterface*>(getInterface(kDistRendSetActiveInterfaceId));
}

void KeloDistributedRenderer::openSession() {
  if (auto* iface = setActive()) iface->activate();
}

void KeloDistributedRenderer::closeSession() {
  if (auto* iface = setActive()) iface->deactivate();
}

uint32_t KeloDistributedRenderer::minSequenceParamSize() const {
  // Asks for the size with no sequence data at hand; the const_cast is there because
  // sequenceParamsSize is not const.
  return static_cast<uint32_t>(const_cast<KeloDistributedRenderer*>(this)->sequenceParamsSize(nullptr));
}

uint32_t KeloDistributedRenderer::minFrameParamSize() const {
  return static_cast<uint32_t>(const_cast<KeloDistributedRenderer*>(this)->frameParamsSize(nullptr));
}

bool KeloDistributedRenderer::parseSequenceParams(KeloSequenceData*, const void* data, uint32_t length) {
  return getSequenceData(data, length) != nullptr;
}

void KeloDistributedRenderer::applySequenceChanges(const void* data, uint32_t length) {
  // The last argument tells the two kinds of change apart: 1 for sequence, 0 for frame.
  applyPreRenderSceneChanges(data, length, 1);
}

void* KeloDistributedRenderer::parseFrameParams(const void* data, uint32_t length) {
  return getFrameData(data, length);
}

void KeloDistributedRenderer::applyFrameChanges(void*, const void* data, uint32_t length) {
  applyPreRenderSceneChanges(data, length, 0);
}

void* KeloDistributedRenderer::renderArgument() { return getImageData(); }

// The stream starts without the given data and belongs to the caller until finishScene deletes it,
// so overrides of one should match the other.
PStream* KeloDistributedRenderer::sceneStream(const void*, uint32_t) { return newStream(); }

void KeloDistributedRenderer::finishScene(PStream* stream, bool) { deleteStream(stream); }

}  // namespace KUtils
