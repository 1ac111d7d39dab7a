/*
 * Decodes JSON datagrams into camera records. Checking and parsing both build their own document
 * and look up the same transform object, so parsing does not depend on an earlier check. The
 * record is reset first and then takes name, pose and timecode independently, so a missing or
 * mistyped member leaves its reset values in place. A pose is scaled, turned into a matrix,
 * carried into the system's axes by the conversion set in the constructor, and split into pan,
 * tilt and roll.
 */
#include "lonet_tracker.h"

#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>

#include <cmath>
#include <cstring>

#include "kutils/strings/charstring.h"
#include "kutils/strings/number_text.h"
#include "kutils/storage/table.h"
#include "kutils/strings/text_helpers.h"
#include "tracking_record.h"

namespace Morvo::Rimba {

namespace {

// Single-precision 180 / pi as the sender's float maths gives it, and the
// float nearest 0.999999, past which the pose is taken as looking straight
// up or down.
constexpr float kRadiansToDegrees = 57.2957763671875f;
constexpr float kPoleThreshold = 0.9999989867f;
constexpr float kHalfPi = 1.57079637f;
constexpr float kCentimetresToMillimetres = 10.0f;

// Row-major 3x3 matrix.
using Matrix = float[3][3];

// The document of one datagram, read by its length; a byte-order mark is
// skipped.
void parseDatagram(rapidjson::Document& document, const uint8_t* data, int32_t length) {
  rapidjson::MemoryStream stream(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(stream);
  // With the default flags, text after the root value is a parse error, so a datagram with
  // trailing text is refused.
  document.ParseStream<rapidjson::kParseDefaultFlags, rapidjson::UTF8<>>(input);
}

// The object of "camera_transform_data", or null when it is absent.
const rapidjson::Value* transformData(const rapidjson::Document& document) {
  // FindMember asserts an object in RapidJSON, so a failed parse or another root type has to leave
  // first.
  if (document.HasParseError() || !document.IsObject()) return nullptr;
  const auto member = document.FindMember("camera_transform_data");
  if (member == document.MemberEnd() || !member->value.IsObject()) return nullptr;
  // The pointer leads into the document and is valid no longer than it.
  return &member->value;
}

const rapidjson::Value* findMember(const rapidjson::Value& object, const char* name) {
  const auto member = object.FindMember(name);
  return member == object.MemberEnd() ? nullptr : &member->value;
}

// A non-numeric element reads as 0.
float elementAsFloat(const rapidjson::Value& element) {
  return element.IsNumber() ? static_cast<float>(element.GetDouble()) : 0.0f;
}

void copyCameraName(CameraTrackingRecord& record, const rapidjson::Value& name) {
  constexpr size_t kKept = sizeof record.cameraName - 1;
  const size_t available = std::min<size_t>(name.GetStringLength(), kKept);
  const char* text = name.GetString();
  const void* nul = std::memchr(text, '\0', available);
  const size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : available;
  std::memcpy(record.cameraName, text, length);
  record.cameraName[length] = '\0';
}

// The rotation of quaternion (x, y, z, w), not normalised.
void quaternionMatrix(const float q[4], Matrix& m) {
  // The transpose of the usual column-vector form: a quarter turn about z, (0, 0, 0.7071, 0.7071),
  // gives m[0][1] = 1 and m[1][0] = -1.
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  m[0][0] = 1.0f - 2.0f * (y * y + z * z);
  m[0][1] = 2.0f * (x * y + z * w);
  m[0][2] = 2.0f * (x * z - y * w);
  m[1][0] = 2.0f * (x * y - z * w);
  m[1][1] = 1.0f - 2.0f * (x * x + z * z);
  m[1][2] = 2.0f * (y * z + x * w);
  m[2][0] = 2.0f * (x * z + y * w);
  m[2][1] = 2.0f * (y * z - x * w);
  m[2][2] = 1.0f - 2.0f * (x * x + y * y);
}

void conversionMatrix(const ConversionTransform& conversion, Matrix& m) {
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) m[row][column] = conversion.columns[column][row];
  }
}

// The result must be a different matrix from a and b, whose elements are still read while it is
// written.
void multiply(const Matrix& a, const Matrix& b, Matrix& result) {
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      result[row][column] = a[row][0] * b[0][column] + a[row][1] * b[1][column] + a[row][2] * b[2][column];
    }
  }
}

void apply(const Matrix& m, const float v[3], float result[3]) {
  for (int row = 0; row < 3; ++row) result[row] = m[row][0] * v[0] + m[row][1] * v[1] + m[row][2] * v[2];
}

void setPose(CameraTrackingRecord& record, const ConversionTransform& conversion, const rapidjson::Value& position,
             const rapidjson::Value& orientation) {
  float p[3] = {0.0f, 0.0f, 0.0f};
  if (position.Size() == 3) {
    for (rapidjson::SizeType i = 0; i < 3; ++i) p[i] = kCentimetresToMillimetres * elementAsFloat(position[i]);
  }
  Matrix q = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
  if (orientation.Size() == 4) {
    float quaternion[4];
    for (rapidjson::SizeType i = 0; i < 4; ++i) quaternion[i] = elementAsFloat(orientation[i]);
    quaternionMatrix(quaternion, q);
  }

  // The pose (Q, P) between the conversion on both sides: F = A Q A and
  // position = A Q c + A P + c.
  Matrix a;
  // A exchanges x and y and is its own inverse, so A Q A is the same rotation expressed in the
  // system's axes. With the zero offset the position reduces to A P: 1, 2, 3 centimetres become
  // 20, 10, 30 millimetres.
  conversionMatrix(conversion, a);
  Matrix aq, f;
  multiply(a, q, aq);
  multiply(aq, a, f);
  float aqc[3], ap[3];
  apply(aq, conversion.offset, aqc);
  apply(a, p, ap);
  record.x = aqc[0] + ap[0] + conversion.offset[0];
  record.y = aqc[1] + ap[1] + conversion.offset[1];
  record.z = aqc[2] + ap[2] + conversion.offset[2];

  // The sine of the tilt, equal to q[0][2] = 2(xz - yw): a 30 degree turn about y gives -0.5 and a
  // tilt of -30.
  const float s = f[1][2];
  // At the poles pan and roll turn about the same axis, so roll is fixed at 0 and pan takes the
  // whole turn. The branches also keep asin within its domain when an unnormalised quaternion
  // pushes s beyond 1.
  if (s >= kPoleThreshold) {
    record.pan = -kRadiansToDegrees * std::atan2(f[2][0], f[0][0]);
    record.tilt = kRadiansToDegrees * kHalfPi;
    record.roll = 0.0f;
  } else if (s > -kPoleThreshold) {
    record.pan = -kRadiansToDegrees * std::atan2(-f[1][0], f[1][1]);
    record.tilt = kRadiansToDegrees * std::asin(s);
    record.roll = kRadiansToDegrees * std::atan2(-f[0][2], f[2][2]);
  } else {
    record.pan = kRadiansToDegrees * std::atan2(f[2][0], f[0][0]);
    record.tilt = -kRadiansToDegrees * kHalfPi;
    record.roll = 0.0f;
  }
}

// "h:m:s:f": the first four non-empty fields between ':', each of at most two
// characters reading completely as a decimal number; otherwise nothing is set.
void setTimecode(CameraTrackingRecord& record, const char* text) {
  KUtils::Table<KUtils::CharString, 100> fields;
  if (KUtils::splitString(text, ':', fields, 0) < 4) return;
  int32_t values[4];
  for (int i = 0; i < 4; ++i) {
    const KUtils::CharString& field = fields[i];
    // Two characters limit a value to -9 to 99, and -1 is stored in the unsigned byte as 255. All
    // four are read before the first is stored, so one bad field leaves the whole timecode as
    // reset.
    if (field.length() > 2 || !KUtils::parseInt32(values[i], field.ptr())) return;
  }
  record.tcHours = static_cast<uint8_t>(values[0]);
  record.tcMinutes = static_cast<uint8_t>(values[1]);
  record.tcSeconds = static_cast<uint8_t>(values[2]);
  record.tcFrames = static_cast<uint8_t>(values[3]);
}

}  // namespace

LONETCameraTracker::LONETCameraTracker(CameraTrackerDescCommon* descriptor)
    : UDPCameraTracker(descriptor),
      conversionTransform_{{{0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}, {0.0f, 0.0f, 0.0f}} {}

bool LONETCameraTracker::isValidPacket(const uint8_t* data, int32_t length) {
  // A negative length would become a huge size_t in parseDatagram; zero goes on and fails as an
  // empty document.
  if (length < 0) return false;
  rapidjson::Document document;
  parseDatagram(document, data, length);
  return transformData(document) != nullptr;
}

CameraTrackingRecord& LONETCameraTracker::parsePacket(CameraTrackingRecord& record, const uint8_t* data,
                                                      int32_t length) {
  resetTrackingRecord(record);
  if (length < 0) return record;
  rapidjson::Document document;
  parseDatagram(document, data, length);
  const rapidjson::Value* transform = transformData(document);
  if (!transform) return record;

  const rapidjson::Value* name = findMember(*transform, "cameraName");
  if (name && name->IsString()) copyCameraName(record, *name);

  const rapidjson::Value* position = findMember(*transform, "position");
  const rapidjson::Value* orientation = findMember(*transform, "orientation");
  // One array without the other leaves position and angles as reset; wrong element counts are
  // dealt with in setPose.
  if (position && orientation && position->IsArray() && orientation->IsArray()) {
    setPose(record, conversionTransform_, *position, *orientation);
  }

  const rapidjson::Value* timecode = findMember(*transform, "timecode");
  if (timecode && timecode->IsString()) setTimecode(record, timecode->GetString());
  return record;
}

}  // namespace Morvo::Rimba
