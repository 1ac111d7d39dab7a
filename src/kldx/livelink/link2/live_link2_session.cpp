/*
 * Runs one live link 2 session over a pump connection, with a host or a session-protocol server by
 * its role. The library's callbacks reach it through an anchor and mostly post work; its thread
 * receives the messages and passes them to the manager's services, the observers or the
 * application's callback. Sends meet in send(), which keeps one conversation per protocol. Threads
 * that miss an asset wait in requestAsset for an answer, a timeout or the close. The state goes
 * from Created to Active to Closed, or through ConnectionFailed; close() does its work once and
 * reports to the manager.
 */
#include "live_link2_session.h"

#include <sys/stat.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <span>
#include <thread>
#include <algorithm>

#include "kelo/command_queue.h"
#include "kldx/livelink/change_buffer.h"
#include "kldx/livelink/confined_name.h"
#include "live_link2_manager.h"
#include "kutils/files/path_text.h"

namespace kldx {

using Morvo::Buffer;
using Morvo::Err;
using Morvo::Networking::AssetFile;
using Morvo::Networking::AttachmentID;
using Morvo::Networking::ConvID_Start;
using Morvo::Networking::ErrorInfo;
using Morvo::Networking::EventInfo;
using Morvo::Networking::IncomingFileAttachmentInfo;
using Morvo::Networking::IncomingPumpConnectionRequest;
using Morvo::Networking::IP;
using Morvo::Networking::Message;
using Morvo::Networking::MessageCode;
using Morvo::Networking::MsgReceivedInfo;
using Morvo::Networking::PumpCallbacks;
using Morvo::Networking::PumpSession;
using Morvo::Networking::PumpSessionRef;
using Morvo::Networking::ReceiveMessageOptions;
using Morvo::Networking::SendMessageOptions;
using Morvo::ProtoMessages::PayloadMessage;
using Morvo::ProtoMessages::Ptr;
namespace LL = Morvo::LiveLink;
namespace VS = Morvo::Dalmo;

namespace {

// Waits are cut into slices because a file block that arrives changes the progress count without
// waking the waiters.
constexpr auto kAssetWaitSlice = std::chrono::milliseconds(20);
constexpr size_t kMaxClientText = 100;

// Attachments that carry change buffers.
constexpr AttachmentID kSceneUpdateBuffer = 100;
constexpr AttachmentID kBeginRenderingBuffer = 102;
constexpr AttachmentID kBeginFrameBuffer = 110;

// The library gives a message in a conversation an ID whose bit 62 is set
// and whose low 32 bits name the conversation.
int32_t conversationOf(uint64_t messageId) {
  // An ID of 0x4000000000000007 gives 7. A free message with ID 7 lacks the bit and gives 0, which
  // the callers take as no conversation.
  return (messageId & (uint64_t{1} << 62)) ? static_cast<int32_t>(static_cast<uint32_t>(messageId)) : 0;
}

// Why a scene file a host names cannot be read although it is there: a
// device, a pipe or a folder would hold or fail the scene load (a link
// counts as what it leads to). Empty otherwise; a file still arriving, or
// missing, is the loader's to report.
std::string sceneFileProblem(const std::string& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return {};
  return "not a regular file";
}

// Copies the whole buffer and cuts it at the first zero byte, so whatever follows an embedded one
// is lost too: the six bytes of "a.tex" with its terminator give five characters. A null or empty
// buffer gives an empty text.
std::string bufferText(Buffer* buffer) {
  if (!buffer || buffer->isEmpty()) return {};
  const uint64_t length = buffer->getLength();
  std::string text(static_cast<const char*>(buffer->pullup(Buffer::kAll)), length);
  // A hint may carry its terminator.
  if (const size_t end = text.find('\0'); end != std::string::npos) text.resize(end);
  return text;
}

// "%f" without the process's locale: the GUI may run with a decimal comma.
std::string fixedText(float value) {
  // Room for the longest finite case: the largest float has 39 digits before the point, and with
  // sign, point and six decimals that makes 47 characters.
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, static_cast<double>(value), std::chars_format::fixed, 6);
  return std::string(text, result.ptr);
}

KUtils::Vector vectorOf(const VS::Proto::Vector& v) { return {v.x(), v.y(), v.z()}; }

// The server's numbers could be anything: a position or a transform value
// is taken only when finite and within any scene's reach.
bool inReach(std::initializer_list<float> values) {
  // NaN and the infinities fail isfinite; the limit itself passes with either sign.
  constexpr float kReach = 1e12f;
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v) && std::fabs(v) <= kReach; });
}
bool inReach(const VS::Proto::Vector& v) { return inReach({v.x(), v.y(), v.z()}); }

}  // namespace

// The library holds a raw pointer to this anchor, so a callback that comes after the session is
// gone finds an expired weak pointer instead of freed memory. pumpReference makes the anchor own
// itself until onPumpDestroyed breaks the cycle.
struct LiveLink2Session::CallbackAnchor {
  // Set once, before the pump exists.
  std::weak_ptr<LiveLink2Session> session;
  // The pump's own reference, dropped by its last callback.
  std::mutex referenceLock;
  std::shared_ptr<CallbackAnchor> pumpReference;
};

// Holds a reference for the length of the action, so the session cannot be destroyed under it;
// without an anchor or a living session nothing happens. If that reference turns out to be the
// last one, the session's destructor runs here, on the callback's thread.
template <class F>
void LiveLink2Session::withSession(void* argument, F&& action) {
  auto* anchor = static_cast<CallbackAnchor*>(argument);
  if (const std::shared_ptr<LiveLink2Session> session = anchor ? anchor->session.lock() : nullptr) action(*session);
}

std::shared_ptr<LiveLink2Session> LiveLink2Session::create(LiveLink2Manager& manager, PumpCallbacks& callbacks,
                                                           Role role) {
  auto session = std::make_shared<LiveLink2Session>(manager, callbacks, role);
  // The constructor cannot do this, since no shared pointer to the session exists yet. A callback
  // that ran before this line would find no session.
  session->m_anchor->session = session;
  return session;
}

// One entry per asked path, shared by the threads that ask for it and guarded by m_assetLock.
// `signalled` with an empty answer means not found, which is also how close() releases the
// waiters.
struct LiveLink2Session::PendingAsset {
  std::string asked;
  std::string answer;
  bool signalled = false;
  // The threads waiting for the answer, one entry per reference.
  std::vector<std::thread::id> holders;
};

LiveLink2Session::LiveLink2Session(LiveLink2Manager& manager, PumpCallbacks& callbacks, Role role)
    : Morvo::LongLivedThread(nullptr),
      m_anchor(std::make_shared<CallbackAnchor>()),
      m_manager(manager),
      m_role(role),
      m_serial(manager.nextSessionSerial()) {
  m_anchor->pumpReference = m_anchor;
  // Cleared first, so that entries not set below stay empty whatever the caller passed in.
  callbacks = PumpCallbacks{};
  callbacks.sessionUltimateFiniCb = &LiveLink2Session::onPumpDestroyed;
  callbacks.messageFactory = &LiveLink2Session::makeMessage;
  callbacks.sessionStartedCb = &LiveLink2Session::onSessionStarted;
  callbacks.sessionEventCb = &LiveLink2Session::onSessionEvent;
  callbacks.messageReceivedCb = &LiveLink2Session::onMessageArrived;
  callbacks.sessionErrorCb = &LiveLink2Session::onSessionError;
  callbacks.sessionFiniCb = &LiveLink2Session::onSessionEnded;
  callbacks.incomingFileAttachmentCb = &LiveLink2Session::onIncomingFile;
}

// The thread uses the members, so it must end before they are destroyed.
LiveLink2Session::~LiveLink2Session() { stopThread(); }

void* LiveLink2Session::callbackArgument() const { return m_anchor.get(); }

// --- Pump callbacks: they only post work, start or close.

Message* LiveLink2Session::makeMessage(const PumpSession*, void*, MessageCode code) {
  if (Message* message = LL::createMessage(code)) return message;
  return VS::createMessage(code);
}

void LiveLink2Session::onSessionStarted(PumpSession* pump, void* argument) {
  withSession(argument, [&](LiveLink2Session& session) { session.start(pump); });
}

// A pump may be reported both as started and as connected. Either report leads to start(), which
// acts on the first and ignores the second.
void LiveLink2Session::onSessionEvent(PumpSession* pump, const EventInfo& info, void* argument) {
  if (info.kind != Morvo::Networking::SessionEvent_ConnectDone) return;
  withSession(argument, [&](LiveLink2Session& session) {
    // A connection that failed before it was reported connected is over.
    if (session.state() == ConnectionFailed)
      session.requestClose();
    else if (session.state() != Closed)
      session.start(pump);
  });
}

void LiveLink2Session::onMessageArrived(PumpSession*, MsgReceivedInfo& info, void* argument) {
  // The posted work carries the conversation's number and not the message, which is received later
  // on the session's thread. One item is posted per message, and each item takes at most one
  // message.
  const int32_t conversation = conversationOf(info.message ? info.message->id : 0);
  withSession(argument, [&](LiveLink2Session& session) {
    // Stamped on arrival and not when the message is handled, so a backlog on the session's thread
    // does not look like a silent host.
    session.m_lastHeard = std::chrono::steady_clock::now().time_since_epoch().count();
    session.m_postedWork.post({Work::MessageArrived, conversation});
  });
}

void LiveLink2Session::onSessionError(PumpSession*, const ErrorInfo& info, void* argument) {
  withSession(argument, [&](LiveLink2Session& session) { session.onConnectionProblem(info); });
}

void LiveLink2Session::onSessionEnded(PumpSession*, uint32_t, void* argument) {
  withSession(argument, [](LiveLink2Session& session) {
    // The close is asked for before the loop is told to exit. If the loop ends before it serves
    // the close, run() closes on its way out.
    session.requestClose();
    session.getEventLoopEngine()->exitDoEventsLoop();
    session.m_manager.postSessionEnded(session);
  });
}

void LiveLink2Session::onIncomingFile(PumpSession*, IncomingFileAttachmentInfo& info, void* argument) {
  // Handled within the callback, unlike messages, because the answer is written into `info`, which
  // belongs to the caller.
  withSession(argument, [&](LiveLink2Session& session) {
    session.m_lastHeard = std::chrono::steady_clock::now().time_since_epoch().count();
    session.onFileAttachment(info);
  });
}

void LiveLink2Session::onPumpDestroyed(PumpSession*, void* argument) {
  auto* anchor = static_cast<CallbackAnchor*>(argument);
  // Declared outside the lock's scope: the anchor contains the mutex, and dropping its last
  // reference inside would destroy the mutex while the guard still holds it.
  std::shared_ptr<CallbackAnchor> last;
  {
    std::lock_guard lock(anchor->referenceLock);
    last = std::move(anchor->pumpReference);
  }
}

// --- Thread

mgbool LiveLink2Session::initialize(Err& err, void*) {
  if (!bindEventLoop()) return err.setError(Morvo::ErrSystem, kLiveLinkSource, __LINE__, "Cannot bind the session's event loop");
  m_postedWork.attach(*this);
  // From here requestClose posts the close to this thread instead of closing on the caller's.
  m_threadRunning = true;
  return true;
}

void LiveLink2Session::run() {
  getEventLoopEngine()->doEvents(Morvo::Networking::DoEvents_UntilExit);
  // Turned off before the detach, so a later requestClose closes directly instead of posting to a
  // queue that is no longer served.
  m_threadRunning = false;
  m_postedWork.detach();
  unbindEventLoop();
  // A close posted while the loop ended still happens, and waiters leave.
  close();
}

// The stop travels as posted work: the engine ends only a loop that is
// running, and work posted before the loop starts is served once it does, so
// a stop asked for while the thread is still starting is not lost.
void LiveLink2Session::onStopRequested(const StopInfo&) { m_postedWork.post({Work::StopWanted, 0}); }

void LiveLink2Session::stopThread() { stop(true, nullptr); }

void LiveLink2Session::drainPostedWork() {
  // Messages queued behind a close find no pump in dispatchMessage and are dropped there.
  while (std::optional<Work> work = m_postedWork.take()) {
    if (work->kind == Work::MessageArrived)
      dispatchMessage(work->conversation);
    else if (work->kind == Work::StopWanted)
      getEventLoopEngine()->exitDoEventsLoop();
    else
      close();
  }
}

// --- Life cycle

void LiveLink2Session::start(PumpSession* pump) {
  {
    std::lock_guard lock(m_pumpLock);
    // Set before the state turns Active, because send() goes ahead on Active and then needs a
    // pump. The first pump is kept if this runs twice.
    if (!m_pump) m_pump = PumpSessionRef(pump);
  }
  // The exchange succeeds from Created alone: a session closed meanwhile stays closed, and a
  // repeated start ends here without a second thread.
  int32_t created = Created;
  if (!m_state.compare_exchange_strong(created, Active)) return;
  notifyObservers(Active, nullptr);
  Err err;
  // The observers have already heard Active, so a thread that fails to start is followed by
  // close(), which tells them Closed.
  if (!LongLivedThread::start(err, nullptr)) {
    logSessionError(err);
    close();
  }
}

// close() can block until asset requests have left, so while the session's thread runs the work is
// left to it and the caller returns without waiting.
void LiveLink2Session::requestClose() {
  if (state() == Closed) return;
  if (m_threadRunning.load())
    m_postedWork.post({Work::CloseWanted, 0});
  else
    close();
}

void LiveLink2Session::close() {
  // The exchange lets one caller through. Closed is set before m_assetLock is taken, and
  // requestAsset tests the state under that lock, so no entry can join the list once the wait
  // below has begun.
  if (m_state.exchange(Closed) == Closed) return;
  notifyObservers(Closed, nullptr);
  {
    std::unique_lock lock(m_assetLock);
    for (const auto& pending : m_pendingAssets) pending->signalled = true;
    m_assetAnswered.notify_all();
    // A request whose own failed send closes the session holds its entry
    // here; it leaves once this returns.
    const std::thread::id self = std::this_thread::get_id();
    // Waits until no thread but this one holds an entry. With holders {A} it waits for A to leave;
    // with this thread as the sole holder it goes on, since waiting for itself would not end.
    m_assetAnswered.wait(lock, [&] {
      return std::ranges::all_of(m_pendingAssets, [&](const auto& pending) {
        return std::ranges::all_of(pending->holders, [&](std::thread::id holder) { return holder == self; });
      });
    });
  }
  PumpSessionRef pump;
  {
    std::lock_guard lock(m_pumpLock);
    // Moved out under the lock, so later sends find no pump, and aborted without it, so threads in
    // pump() are not held up.
    pump = std::move(m_pump);
  }
  if (pump && !pump->isInAbortState()) pump->abort();
  // The slot frees also when the library's end report does not come.
  m_manager.postSessionEnded(*this);
}

PumpSessionRef LiveLink2Session::pump() const {
  std::lock_guard lock(m_pumpLock);
  return m_pump;
}

// --- Receiving

void LiveLink2Session::dispatchMessage(int32_t conversation) {
  const PumpSessionRef pump = this->pump();
  if (!pump) return;
  ReceiveMessageOptions options;
  options.convID = conversation;
  Err err;
  // The message that starts a conversation waits with the free messages
  // until it is taken, which opens its conversation on this side.
  if (!pump->receive(err, options) && err.getCode() == Morvo::ErrNotFound) {
    // Cleared so that the second try alone decides. Not finding conversation 7 is normal for the
    // message that opens it; finding nothing among the free messages either is an error and ends
    // the session.
    err = Err();
    options.convID = 0;
    pump->receive(err, options);
  }
  if (err.hasError()) {
    logSessionError(err);
    requestClose();
    return;
  }
  // Ownership passes to `message`, and the field is cleared so that one owner remains. From here
  // each early return frees the message.
  Ptr<Message> message(options.message);
  options.message = nullptr;
  if (!message) return;
  // A session acts only on its own protocol.
  const bool hostCode = message->code >= LL::kFirstCode && message->code <= LL::kLastCode;
  const bool clientCode = message->code >= VS::kFirstCode && message->code <= VS::kLastCode;
  if (m_role == HostRole && hostCode)
    dispatchHostMessage(*message);
  else if (m_role == SessionProtocolRole && clientCode)
    dispatchSessionProtocolMessage(*message);
  else
    LogSink::logWarning(m_manager.log(), "LiveLink2 session: message %d is not of this session's protocol, dropped",
                        static_cast<int>(message->code));
}

void LiveLink2Session::dispatchHostMessage(Message& message) {
  switch (message.code) {
    case LL::BeginLiveLinkJob::kCode:
      // Ends the opening time: from now on the manager measures this session by its silence alone.
      m_opened = true;
      onBeginLiveLinkJob(static_cast<LL::BeginLiveLinkJob&>(message));
      break;
    case LL::BeginRendering::kCode:
      onBeginRendering(static_cast<LL::BeginRendering&>(message));
      break;
    case LL::SceneAssetFile::kCode:
      answerAssetRequest(static_cast<LL::SceneAssetFile&>(message).payload);
      break;
    case LL::ClientBeginFrame::kCode:
      if (static_cast<LL::ClientBeginFrame&>(message).payload.has_change_buffer())
        onChangeBufferMessage(message, kBeginFrameBuffer);
      break;
    case LL::ReceiveSceneUpdateFromClient::kCode:
      onChangeBufferMessage(message, kSceneUpdateBuffer);
      break;
    case LL::PellornPropertyChanged::kCode:
      m_manager.services().settings->onRemotePropertyChanged(static_cast<LL::PellornPropertyChanged&>(message).payload);
      break;
    case LL::ImageDataRequest::kCode:
      m_manager.services().frames->onImageDataRequest(static_cast<LL::ImageDataRequest&>(message).payload);
      break;
    case LL::NotifyCloseUponDisconnect::kCode:
      // The flag is set before the acknowledgement goes out, so a host that disconnects as soon as
      // it receives the answer is already covered.
      m_manager.setCloseOnDisconnect();
      sendMessage(LL::NotifyCloseUponDisconnectAck::make());
      break;
    default:
      break;
  }
}

// Responses and acknowledgements go to the observers, property changes to the settings service,
// and the other requests become numbered events for the application's remote-change callback.
void LiveLink2Session::dispatchSessionProtocolMessage(Message& message) {
  switch (message.code) {
    case VS::SessionResponse::kCode: {
      const auto& response = static_cast<VS::SessionResponse&>(message).payload;
      // Under the lock, so that no call reaches an observer once it left.
      std::lock_guard lock(m_observerLock);
      for (ILiveLinkDalmoSessionObserver* observer : m_observers) {
        if (response.has_settings()) {
          const auto& from = response.settings();
          ILiveLinkDalmoSessionObserver::Settings settings{from.settings_value_1(), from.settings_value_2(),
                                                           from.thumb_format(), {}};
          for (const auto& poi : from.points_of_interest()) {
            // A point out of reach is left out alone; the remaining points still count.
            if (!inReach(poi.position())) continue;
            settings.pointsOfInterest.push_back(
                {poi.screen_x(), poi.screen_y(), poi.position().x(), poi.position().y(), poi.position().z()});
          }
          // Settings with one value at 0 are passed on only if a point was kept: values 4 and 0
          // without points lead to onResponse alone.
          if ((settings.value1 && settings.value2) || !settings.pointsOfInterest.empty()) observer->onSettings(settings);
        }
        observer->onResponse(response.result(), response.response());
      }
      break;
    }
    case VS::UploadAck::kCode: {
      const auto& ack = static_cast<VS::UploadAck&>(message).payload;
      std::lock_guard lock(m_observerLock);
      for (ILiveLinkDalmoSessionObserver* observer : m_observers)
        observer->onUploadAck(ack.accepted(), static_cast<uint32_t>(ack.upload_id()));
      break;
    }
    case VS::UserMainCameraRepositionedAck::kCode: {
      std::lock_guard lock(m_observerLock);
      for (ILiveLinkDalmoSessionObserver* observer : m_observers) observer->onCameraRepositionedAck();
      break;
    }
    case VS::SwitchViewPoint::kCode:
      remoteChange(5, nullptr,
                   Variant(static_cast<int32_t>(static_cast<VS::SwitchViewPoint&>(message).payload.view_point_index())));
      break;
    case VS::ChangeSceneProp::kCode: {
      const auto& change = static_cast<VS::ChangeSceneProp&>(message).payload;
      m_manager.services().settings->onChangeSceneProp(change.prop_id(), change.value());
      break;
    }
    case VS::SetCameraTransform::kCode: {
      const auto& t = static_cast<VS::SetCameraTransform&>(message).payload.transform();
      // Checked as a whole: one row out of reach drops the message, since a transform cannot be
      // applied in part.
      if (!inReach(t.matrix().row0()) || !inReach(t.matrix().row1()) || !inReach(t.matrix().row2()) ||
          !inReach(t.offset())) {
        dropOutOfRange(message);
        break;
      }
      Variant value;
      value.setTransform(KUtils::Transform{
          KUtils::Matrix{vectorOf(t.matrix().row0()), vectorOf(t.matrix().row1()), vectorOf(t.matrix().row2())},
          vectorOf(t.offset())});
      remoteChange(6, nullptr, value);
      break;
    }
    case VS::PointOfInterest::kCode: {
      const auto& poi = static_cast<VS::PointOfInterest&>(message).payload;
      // The position is checked for kind 1 alone, because the other kinds pass on a zero vector in
      // its place.
      if (poi.poi_kind() == 1 && !inReach(poi.position())) {
        dropOutOfRange(message);
        break;
      }
      Variant value;
      value.resetType(Variant::Type::Vector);
      char name[48];
      if (poi.poi_kind() == 1) {
        // The name carries the screen position, as in "640,360" for event 9, or the first number
        // alone for event 10. Two ints and a comma take at most 23 characters, so the array holds
        // them with room to spare.
        std::snprintf(name, sizeof name, "%d,%d", static_cast<int>(poi.screen_x()), static_cast<int>(poi.screen_y()));
        value.asVector() = vectorOf(poi.position());
        remoteChange(9, name, value);
      } else {
        std::snprintf(name, sizeof name, "%d", static_cast<int>(poi.screen_x()));
        value.asVector() = KUtils::Vector{0.0f, 0.0f, 0.0f};
        remoteChange(10, name, value);
      }
      break;
    }
    case VS::GetWorldCoordinates::kCode: {
      const auto& at = static_cast<VS::GetWorldCoordinates&>(message).payload.screen_position();
      if (!inReach({at.x(), at.y()})) {
        dropOutOfRange(message);
        break;
      }
      Variant value;
      value.resetType(Variant::Type::Vector);
      value.asVector() = KUtils::Vector{at.x(), at.y(), at.x()};
      remoteChange(11, nullptr, value);
      break;
    }
    case VS::GetStreamingStatistics::kCode:
      remoteChange(12, nullptr, Variant(int32_t{0}));
      break;
    case VS::GetSceneInfo::kCode: {
      const int32_t kind = static_cast<VS::GetSceneInfo&>(message).payload.info_kind();
      // Kind 0 raises event 13 and kind 1 raises event 14; another kind raises nothing.
      if (kind == 0 || kind == 1) remoteChange(kind == 0 ? 13 : 14, nullptr, Variant(int32_t{0}));
      break;
    }
    case VS::SceneDateTime::kCode: {
      // The offset test below is written as a negated <= because an ordered comparison with NaN is
      // false; in this form a NaN offset is dropped as well.
      const auto& when = static_cast<VS::SceneDateTime&>(message).payload;
      // Day, month and a year of the calendar's four digits; an offset of
      // at most a day.
      if (when.date_part_1() > 30 || when.date_part_2() < 1 || when.date_part_2() > 12 || when.date_part_3() < 1 ||
          when.date_part_3() > 9999 || !(std::fabs(when.utc_offset()) <= 24.0f)) {
        dropOutOfRange(message);
        break;
      }
      Variant date;
      date.resetType(Variant::Type::Date);
      // The day is counted from 0 and the month from 1: parts 14, 3 and 2024 become 15 March 2024.
      date.asDate() = {static_cast<int32_t>(when.date_part_1() + 1), static_cast<int32_t>(when.date_part_2()),
                       static_cast<int32_t>(when.date_part_3())};
      // Raised before the time is checked, so a message with a bad time of day still sets the
      // date.
      remoteChange(15, nullptr, date);
      // The peer's float could be anything; only a time of day converts.
      if (!(when.time_of_day() >= 0.0f && when.time_of_day() < 24.0f)) {
        LogSink::logWarning(m_manager.log(), "LiveLink2 session: time of day %s is out of range, not set",
                            fixedText(when.time_of_day()).c_str());
        break;
      }
      // 10.07 is 10:07: the minutes are rounded, since the float holds
      // 10.0699997 and truncation would give 10:06.
      const float hours = std::floor(when.time_of_day());
      // The cap is for fractions that are no minutes: 10.75 would give 75 and is held at 59.
      const int minutes = std::min(59, static_cast<int>(std::lround((when.time_of_day() - hours) * 100.0f)));
      Variant time;
      time.resetType(Variant::Type::Time);
      time.asTime() = {static_cast<int32_t>(hours), minutes, 0};
      // The offset travels as the event's name: 5.5 is passed as "5.500000".
      remoteChange(16, fixedText(when.utc_offset()).c_str(), time);
      break;
    }
    case VS::SceneGeoLocation::kCode: {
      const auto& where = static_cast<VS::SceneGeoLocation&>(message).payload;
      // Degrees of latitude and longitude.
      if (!(std::fabs(where.coordinate_1()) <= 180.0f && std::fabs(where.coordinate_2()) <= 180.0f)) {
        dropOutOfRange(message);
        break;
      }
      Variant value;
      value.resetType(Variant::Type::GeoCoords);
      // The two coordinates change places here: coordinate_2 goes in first.
      value.asGeoCoords() = {where.coordinate_2(), where.coordinate_1()};
      remoteChange(17, nullptr, value);
      break;
    }
    default:
      break;
  }
}

// The message is lost but the session stays open.
void LiveLink2Session::dropOutOfRange(const Message& message) const {
  LogSink::logWarning(m_manager.log(), "LiveLink2 session: message %d carries numbers out of range, dropped",
                      static_cast<int>(message.code));
}

void LiveLink2Session::remoteChange(int event, const char* name, const Variant& value) {
  m_manager.raiseRemoteChange(event, name, value);
}

void LiveLink2Session::notifyObservers(int state, const char* text) {
  std::lock_guard lock(m_observerLock);
  for (ILiveLinkDalmoSessionObserver* observer : m_observers) observer->onStateChanged(state, text);
}

void LiveLink2Session::addObserver(ILiveLinkDalmoSessionObserver* observer) {
  std::lock_guard lock(m_observerLock);
  m_observers.push_back(observer);
}

void LiveLink2Session::removeObserver(ILiveLinkDalmoSessionObserver* observer) {
  // Observers are called under this same lock, so when this returns no other thread is inside a
  // call to this observer and none will begin one. An observer that was added twice is removed by
  // one call.
  std::lock_guard lock(m_observerLock);
  std::erase(m_observers, observer);
}

// --- Sending

bool LiveLink2Session::sendMessage(Ptr<Morvo::DR2::DR2Message> message) { return send(Ptr<PayloadMessage>(message.release()), 0); }

bool LiveLink2Session::sendSessionProtocolMessage(Ptr<VS::VMessage> message) {
  return send(Ptr<PayloadMessage>(message.release()), 1);
}

bool LiveLink2Session::sendLastSessionProtocolMessage(Ptr<VS::VMessage> message) {
  return send(Ptr<PayloadMessage>(message.release()), 1, true);
}

// `key` picks the conversation: 0 for live link messages, 1 for the session protocol. False means
// the message was not sent; if the pump itself failed the send, the session has also been asked to
// close.
bool LiveLink2Session::send(Ptr<PayloadMessage> message, int key, bool last) {
  if (!message || state() != Active) return false;
  // Protobuf would write such a text with a log line only, and the peer's
  // parse of the whole message would fail: the message stays here.
  if (!message->textsAreUtf8()) {
    LogSink::logError(m_manager.log(), "LiveLink2 session: message %d holds a text that is not UTF-8, not sent",
                      static_cast<int>(message->code));
    return false;
  }
  const PumpSessionRef pump = this->pump();
  if (!pump) return false;
  message->priority = 3;
  SendMessageOptions options;
  options.optionFlags = SendMessageOptions::SMO_OwnsMessage;
  bool known = false;
  {
    std::lock_guard lock(m_conversationLock);
    const auto found = m_conversations.find(key);
    known = found != m_conversations.end();
    // The first message under a key starts the conversation. Its number is known only after the
    // send, from fullID, and is stored below for the messages that follow: 0x4000000000000005
    // stores 5.
    options.convID = known ? found->second : ConvID_Start;
  }
  // With SMO_OwnsMessage the library takes the message over, so `message` is empty from here and
  // must not be used below.
  options.message = message.release();
  Err err;
  if (last) options.becomeEndOfSessionMessage(err, kLastMessageLingerSeconds);
  if (!pump->send(err, options)) {
    logSessionError(err);
    requestClose();
    return false;
  }
  if (!known) {
    std::lock_guard lock(m_conversationLock);
    m_conversations.emplace(key, conversationOf(options.fullID));
  }
  return true;
}

bool LiveLink2Session::sendNodeTransform(const std::string& name, const float (&t)[12]) {
  auto message = LL::UserNodeChanged::make();
  message->payload.set_object_name(name);
  message->payload.set_change_kind(0);
  auto* matrix = message->payload.mutable_transform()->mutable_matrix();
  LL::Proto::Vector* rows[] = {matrix->mutable_row0(), matrix->mutable_row1(), matrix->mutable_row2(),
                               message->payload.mutable_transform()->mutable_offset()};
  // Three matrix rows and then the offset, three floats each: row 3 is the offset and takes t[9],
  // t[10] and t[11].
  for (int row = 0; row < 4; ++row) {
    rows[row]->set_x(t[row * 3]);
    rows[row]->set_y(t[row * 3 + 1]);
    rows[row]->set_z(t[row * 3 + 2]);
  }
  return sendMessage(std::move(message));
}

// --- Assets

bool LiveLink2Session::requestAsset(std::string& path) {
  // Joins a request for the same path or sends a new one, then waits until answerAssetRequest
  // fills the entry. On true `path` holds the local file; on false it is unchanged. The state is
  // tested under the lock to pair with close().
  std::unique_lock lock(m_assetLock);
  if (state() == Closed) return false;
  std::shared_ptr<PendingAsset> pending;
  // Two threads that ask for one path send one message and share its answer.
  for (const auto& entry : m_pendingAssets)
    if (entry->asked == path) pending = entry;
  const bool isNew = !pending;
  if (isNew) {
    pending = std::make_shared<PendingAsset>();
    pending->asked = path;
    m_pendingAssets.push_back(pending);
  }
  // close() waits for these holders to leave, so each way out below has to go through `release`.
  pending->holders.push_back(std::this_thread::get_id());
  // Counted before the ask goes out, so a reply racing it counts as one.
  const uint64_t repliesBefore = m_hostAssetReplies;
  // Needs m_assetLock. The last holder takes the entry off the list, so a later request for the
  // path asks the host again. The notify lets a waiting close() test its condition once more.
  const auto release = [&] {
    pending->holders.erase(std::ranges::find(pending->holders, std::this_thread::get_id()));
    if (pending->holders.empty()) std::erase(m_pendingAssets, pending);
    m_assetAnswered.notify_all();
  };
  if (isNew) {
    // The send runs without the lock, because a failed one can reach close() on this thread, and
    // close() takes it. The entry is already listed, so an answer that arrives before the lock is
    // taken again is not missed.
    lock.unlock();
    auto ask = LL::GetSceneAssetFile::make();
    ask->payload.set_asset_path(path);
    const bool sent = sendMessage(std::move(ask));
    lock.lock();
    if (!sent) {
      release();
      return false;
    }
  }
  // An unanswered request counts as not found once the limit has passed
  // without progress: the limit counts from the host's last answer or file
  // block, so a large file still arriving is waited for. The limit is checked
  // on every wake-up. While the host is silent, requests are still asked (an
  // answer ends the silence) but not waited for: a scene missing many assets
  // waits once. A host that answered or began a file meanwhile is slow, not
  // silent.
  const auto limit = m_manager.assetWaitLimit();
  auto deadline = std::chrono::steady_clock::now() + limit;
  uint64_t progress = assetProgress();
  bool timedOut = false;
  // If the host already counts as silent, the loop is skipped and the request ends as not found,
  // unless its answer came in during the send.
  while (!pending->signalled && !m_hostSilent && state() != Closed) {
    m_assetAnswered.wait_for(lock, kAssetWaitSlice);
    if (pending->signalled) break;
    const auto now = std::chrono::steady_clock::now();
    // A difference in either direction counts as progress. With a limit of 5000 ms, a block that
    // arrives 4900 ms into the wait moves the deadline to about 9900 ms.
    if (const uint64_t delivered = assetProgress(); delivered != progress) {
      progress = delivered;
      deadline = now + limit;
    }
    timedOut = now >= deadline;
    if (timedOut) break;
  }
  // The reply count tells slow from silent: 3 replies before the request and 4 at the timeout mean
  // a slow host, while still 3 mean a silent one.
  const bool turnedSilent = timedOut && !m_hostSilent && m_hostAssetReplies == repliesBefore;
  if (turnedSilent) m_hostSilent = true;
  // An entry signalled with an empty answer was released by close(), or its answer named no file
  // that can be used.
  const bool found = pending->signalled && !pending->answer.empty();
  if (found) path = pending->answer;
  release();
  lock.unlock();
  // The asset itself is reported by the caller; this line says why the
  // requests that follow end at once.
  if (turnedSilent)
    LogSink::logWarning(m_manager.log(),
                        "LiveLink2 session: the host did not answer an asset request within %lld ms; "
                        "later requests do not wait until it answers",
                        static_cast<long long>(limit.count()));
  return found;
}

void LiveLink2Session::answerAssetRequest(const LL::Proto::MsgSceneAssetFile& answer) {
  if (state() == Closed) return;
  // Fetched before m_assetLock is taken, so the store is not called with that lock held.
  const std::string folder = m_manager.services().assets->assetFolder();
  std::lock_guard lock(m_assetLock);
  // Counted even if no request matches: a late answer to a request that has given up still shows
  // that the host is answering.
  noteHostAssetReply();
  for (const auto& pending : m_pendingAssets) {
    if (pending->asked != answer.original_asset_path()) continue;
    const std::string& name = answer.asset_filename();
    // Without a folder, or with a name that is not confined to it, the answer stays empty and the
    // waiters get not found.
    pending->answer = !folder.empty() && isConfinedName(name)
                          ? std::string(KUtils::joinPath(folder.c_str(), name.c_str()).ptr())
                          : std::string();
    pending->signalled = true;
    m_assetAnswered.notify_all();
    return;
  }
}

void LiveLink2Session::noteHostAssetReply() {
  // Callers hold m_assetLock. Clearing the flag lets new requests wait for their answers again.
  m_hostSilent = false;
  ++m_hostAssetReplies;
}

uint64_t LiveLink2Session::assetProgress() {
  // Callers hold m_assetLock. Finished files are dropped first, which lowers the sum, and
  // requestAsset takes that difference as progress too: 2 replies and a file with 10 blocks make
  // 12, then 2 once the file is complete.
  std::erase_if(m_assetsArriving, [](AssetFile::Ref& file) { return file->allDataBlocksDelivered(); });
  uint64_t blocks = m_hostAssetReplies;
  for (AssetFile::Ref& file : m_assetsArriving) blocks += file->getNumPresentBlocksFromStart(false);
  return blocks;
}

void LiveLink2Session::onFileAttachment(IncomingFileAttachmentInfo& info) {
  // Files come only from a host, with the two messages that carry them; a
  // session server sends none.
  if (m_role != HostRole) return;
  if (info.code != LL::BeginRendering::kCode && info.code != LL::SceneAssetFile::kCode) return;
  if (info.code == LL::SceneAssetFile::kCode) {
    // The first block of an answer's file: the host is delivering.
    std::lock_guard lock(m_assetLock);
    noteHostAssetReply();
  }
  AssetFile::Ref file = m_manager.services().assets->getAssetFile(bufferText(info.hint));
  // The store has no place for this name, so `info` goes back without a file.
  if (!file) return;
  if (file->allDataBlocksDelivered()) {
    info.file = std::move(file);
    // The file is complete already, so it is handed over and the blocks that follow are not
    // wanted.
    info.discardBlocks = 1;
    return;
  }
  Morvo::Networking::FileStatInfo stat;
  stat.size = info.fileSize;
  stat.stamp = static_cast<int64_t>(info.stamp);
  uint32_t blockSize = info.blockSize;
  Err err;
  if (!file->writeNew(err, blockSize, stat, AssetFile::Option_OpenOrTruncateOnFileinfoMismatch)) {
    logSessionError(err);
    requestClose();
    return;
  }
  // A cached file of the same size and stamp was kept: nothing to receive.
  if (file->allDataBlocksDelivered()) {
    info.discardBlocks = 1;
  } else if (info.code == LL::SceneAssetFile::kCode) {
    // Read by waits for assets on other threads while its blocks arrive.
    file->enableThreadSafety();
    std::lock_guard lock(m_assetLock);
    // Files that come with BeginRendering are not listed here, so they do not extend the waits of
    // asset requests. The list takes its own reference before `file` is moved away below.
    m_assetsArriving.push_back(file);
  }
  info.file = std::move(file);
}

// --- Errors

void LiveLink2Session::logSessionError(const Err& err) {
  // Errors caused by shutting down belong to a normal end and are not logged.
  if (err.getCode() == Morvo::ErrShuttingDown) return;
  LogSink::logError(m_manager.log(), "LiveLink2 session error: %s", err.getFullErrMsg().ptr());
}

// Records that the connection failed and tells the observers, but does not close; the connect
// event or the library's end callback leads to that. A refusal passes on the peer's text, another
// failure before the start a fixed text, and a lost connection none, so the observers get null.
void LiveLink2Session::onConnectionProblem(const ErrorInfo& info) {
  const int32_t now = state();
  if (now == Closed) return;
  const char* host = m_connectInfo.serverHost.ptr() ? m_connectInfo.serverHost.ptr() : "";
  const unsigned port = static_cast<unsigned>(m_connectInfo.serverPort);
  const auto code = static_cast<unsigned>(info.err.getCode());
  std::string text;
  if (now == Created && info.kind == Morvo::Networking::SessionError_Refused) {
    const char* reason = info.text.ptr() ? info.text.ptr() : "";
    LogSink::logError(m_manager.log(), "Connection to remote host: %s:%u failed. Error: %s", host, port, reason);
    text = reason;
  } else if (now == Created) {
    LogSink::logError(m_manager.log(), "Connection to remote host: %s:%u failed. Error code: %u", host, port, code);
    text = "Connection to Dalmo server failed.";
  } else if (now == Active) {
    LogSink::logError(m_manager.log(), "Connection to remote host: %s:%u lost. Error code: %u", host, port, code);
  }
  // From here send() refuses, because it asks for Active.
  m_state = ConnectionFailed;
  notifyObservers(ConnectionFailed, text.empty() ? nullptr : text.c_str());
}

std::string LiveLink2Session::clientAddressText(const IncomingPumpConnectionRequest& request) {
  IP client;
  IP proxy;
  char clientText[IP::kTextSize];
  char proxyText[IP::kTextSize];
  std::string text;
  switch (request.getOriginatingClientIP(client, proxy)) {
    case IncomingPumpConnectionRequest::GCIP_Direct:
      text = client.toString(clientText);
      break;
    case IncomingPumpConnectionRequest::GCIP_Forwarded:
      text = std::string(client.toString(clientText)) + " via " + proxy.toString(proxyText);
      break;
    case IncomingPumpConnectionRequest::GCIP_ProxyOnly:
      text = std::string(proxy.toString(proxyText)) + " (X-Forwarded-For not understood)";
      break;
    default:
      text = "<no client ip data>";
  }
  // The text goes into log lines, so it is cut at 100 characters.
  if (text.size() > kMaxClientText) text.resize(kMaxClientText);
  return text;
}

std::string LiveLink2Session::socketAddressText(const IncomingPumpConnectionRequest& request) {
  IP client;
  IP proxy;
  char text[IP::kTextSize];
  const auto found = request.getOriginatingClientIP(client, proxy);
  if (found == IncomingPumpConnectionRequest::GCIP_NoPeer) return "<no client ip data>";
  // Leaves out the address named by a forwarding header, so a peer keeps one key for the log limit
  // whatever that header says.
  return (found == IncomingPumpConnectionRequest::GCIP_Direct ? client : proxy).toString(text);
}

// --- Conversation with a host

void LiveLink2Session::onBeginLiveLinkJob(const LL::BeginLiveLinkJob& job) {
  // If the job came in a conversation, the replies join it: key 0 is filled before the acceptance
  // is sent below. Otherwise send() starts one of its own.
  if (const int32_t conversation = conversationOf(job.id)) {
    std::lock_guard lock(m_conversationLock);
    m_conversations.emplace(0, conversation);
  }
  const auto& flags = job.payload.job_flags();
  bool first[4] = {};
  const int count = std::min(flags.size(), 4);
  for (int i = 0; i < count; ++i) first[i] = flags.Get(i);
  m_manager.setJobFlags(first, count);
  m_manager.services().frames->setUseSharedMemory(job.payload.frames_in_shared_memory());

  int status = 0;
  // Size and time both 0 count as no scene file announced, and the status stays 0.
  if (job.payload.scene_file_size() != 0 || job.payload.scene_file_time() != 0) {
    const std::string& path = job.payload.scene_full_path();
    const int found =
        m_manager.services().assets->checkSceneFile(path, job.payload.scene_file_size(), job.payload.scene_file_time());
    // The store's result is renumbered for the host: 0, at the host's own path, becomes 2; 1, a
    // current copy in the cache, becomes 3; anything else becomes 1, which asks for the file.
    status = found == 0 ? 2 : found == 1 ? 3 : 1;
    // A path here that is no file to read is answered as a missing one: the
    // host then sends the file.
    if (status == 2) {
      if (const std::string problem = sceneFileProblem(path); !problem.empty()) {
        LogSink::logWarning(m_manager.log(), "LiveLink2 session: cannot read %s: %s, the host is asked for the file",
                            path.c_str(), problem.c_str());
        status = 1;
      }
    }
  }
  auto accepted = LL::JobAcceptedByLiveLinkServer::make();
  accepted->payload.set_scene_file_status(status);
  sendMessage(std::move(accepted));
}

void LiveLink2Session::onBeginRendering(LL::BeginRendering& message) {
  const auto& begin = message.payload;
  SceneAssetStore& assets = *m_manager.services().assets;
  const std::string folder = assets.assetFolder();
  // Confined to the cache folder like every file the host names.
  const bool companion = !folder.empty() && isConfinedName(begin.pellorn_filename());
  // Set even when empty, so that a path from an earlier message does not remain.
  assets.setCompanionConfigPath(
      companion ? std::string(KUtils::joinPath(folder.c_str(), begin.pellorn_filename().c_str()).ptr()) : std::string());
  std::string scenePath;
  // The numbers match the statuses sent by onBeginLiveLinkJob. For 1 and 3 the file lies in the
  // asset folder and the last part of the name is used: "/jobs/a/shot.ext" with the folder
  // "/cache" gives "/cache/shot.ext". For 2 the host's path is taken as it is.
  switch (begin.scene_file_status()) {
    case 1:
    case 3:
      if (!folder.empty()) {
        const KUtils::CharString name = KUtils::getPathFileName(begin.scene_filename().c_str());
        if (name.ptr() && *name.ptr()) scenePath = KUtils::joinPath(folder.c_str(), name.ptr()).ptr();
      }
      break;
    case 2:
      scenePath = begin.scene_filename();
      break;
    default:
      break;
  }
  if (!scenePath.empty()) {
    if (const std::string problem = sceneFileProblem(scenePath); !problem.empty()) {
      LogSink::logError(m_manager.log(), "LiveLink2 session: cannot read %s: %s, no scene file loaded",
                        scenePath.c_str(), problem.c_str());
      scenePath.clear();
    }
  }
  Buffer buffer;
  // If an announced buffer cannot be taken, the session has already been asked to close, so
  // nothing is activated or loaded.
  if (begin.has_change_buffer() && !takeChangeBuffer(message, kBeginRenderingBuffer, buffer)) return;
  // Before the changes are queued, so the worker does not apply them ahead of the activation.
  m_manager.activateScene();
  applySceneUpdate(buffer, scenePath);
}

void LiveLink2Session::onChangeBufferMessage(Message& message, AttachmentID attachment) {
  Buffer buffer;
  if (!takeChangeBuffer(message, attachment, buffer) || buffer.isEmpty()) return;
  // False means the waiting bytes would pass the manager's limit. The session closes instead of
  // going on with a change missing.
  if (!m_manager.postChangeBuffer(buffer)) requestClose();
}

bool LiveLink2Session::takeChangeBuffer(Message& message, AttachmentID attachment, Buffer& out) {
  Err err;
  if (message.getMemAttachment(err, attachment, out, false)) return true;
  logSessionError(err);
  requestClose();
  return false;
}

void LiveLink2Session::applySceneUpdate(Buffer& buffer, const std::string& scenePath) {
  // With a scene file the host's block is rebuilt in a queue of its own: its changes are replayed,
  // an append-file change is added if none is there, and the result is written to the buffer.
  // Without a scene file the host's bytes are posted as they came.
  if (!scenePath.empty()) {
    KUtils::CommandQueue queue;
    const uint64_t length = buffer.getLength();
    const auto* bytes = length ? static_cast<const uint8_t*>(buffer.pullup(Buffer::kAll)) : nullptr;
    uint64_t endIndex = 0;
    bool appendsFile = false;
    // A block that cannot be read leaves endIndex at 0 and adds no changes, so the scene file
    // alone is loaded.
    if (const std::optional<ChangeBuffer> block = readChangeBuffer(std::span(bytes, length))) {
      endIndex = block->endIndex;
      for (const Change& change : block->changes) {
        // `change.data` starts behind its header, so the pointer steps back to take both: n bytes
        // of data are logged as kChangeHeaderSize + n.
        queue.logRawChange(change.data.data() - kChangeHeaderSize, kChangeHeaderSize + change.data.size());
        appendsFile = appendsFile || change.code == AC_APPEND_FILE;
      }
    }
    // Added behind the host's changes, and skipped if the host appends a file itself, so that this
    // step does not add a second one.
    if (!appendsFile) queue.logAppendFile(scenePath.c_str());
    queue.commitChanges(nullptr, 1);
    // The first call has no target and gives the size needed; the second writes into the space
    // made for it. endIndex carries the end of the host's block over to the new one.
    if (const size_t size = queue.copySceneChangesToBuffer(nullptr, 0, endIndex, 0)) {
      void* target = buffer.expandToContiguousBlock(size);
      queue.copySceneChangesToBuffer(target, size, endIndex, 0);
    }
  }
  if (!buffer.isEmpty() && !m_manager.postChangeBuffer(buffer)) requestClose();
}

}  // namespace kldx
