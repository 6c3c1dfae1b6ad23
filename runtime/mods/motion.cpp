// Motion sets (see motion.h): a frame is sorted by address, kind and order
// of tracking and merged so that the last value per address and kind wins;
// the two sorted frames are walked together to pair entries of the same
// address, kind and identity; a pair blends linearly, along the shorter way
// round for angles, and by quaternion interpolation for rotations.
#include "motion.h"

#include "guest_memory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kOne = 4096.0;
constexpr double kRowLengthTolerance = 163.84;   // 4 % of 1.0
constexpr double kRowDotTolerance = 671088.64;   // 4 % of 1.0 squared
// In 4.12 this is 1.0, and it applies to every single element: a difference of exactly 4096 still
// passes.
constexpr int32_t kElementSpread = 4096;         // the element-wise fallback's limit
// Frames whose numbers lie further apart than this are not paired, so motion is not blended across
// a long pause.
constexpr uint32_t kMaxFrameGap = 8;

// w is the scalar part. quat_dot and from_quat expect unit length.
struct Quat {
    double w, x, y, z;
};

// Rounding half away from zero, saturated to the i32 range (a NaN keeps
// the fallback value).
int32_t round_i32(double v, int32_t fallback)
{
    if (std::isnan(v))
        return fallback;
    v = std::round(v);
    // The bounds are tested before the cast, because converting a double outside the int32 range
    // is undefined. Halves go away from zero: -1.5 becomes -2.
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// A fraction that is not finite is taken as 1: the current values.
double finite_fraction(double t)
{
    return std::isfinite(t) ? t : 1.0;
}

int32_t lerp(int32_t p, int32_t c, double t)
{
    // Worked in double, so c - p cannot overflow. With p = 100, c = 200 and t = 0.25 the result is
    // 125, and t = 1 gives exactly c. A t outside 0 to 1 extrapolates and is saturated by
    // round_i32.
    return round_i32(p + (static_cast<double>(c) - p) * t, c);
}

int32_t sext16(uint32_t half)
{
    return static_cast<int16_t>(half & 0xFFFFu);
}

// ---- Rotations (nine elements, 4.12) ----

// Each row's length within 4 % of 1.0 (compared squared) and each pair of
// rows within 4 % of square.
bool orthonormal(const int32_t *r)
{
    // The squared length must lie between about 15461882 and 18146237, around 4096 squared =
    // 16777216. Comparing squares avoids a square root per row.
    constexpr double kShortest = (kOne - kRowLengthTolerance) * (kOne - kRowLengthTolerance);
    constexpr double kLongest = (kOne + kRowLengthTolerance) * (kOne + kRowLengthTolerance);
    for (int i = 0; i < 3; ++i) {
        const int32_t *a = r + 3 * i;
        const double len2 = double(a[0]) * a[0] + double(a[1]) * a[1] + double(a[2]) * a[2];
        if (len2 < kShortest || len2 > kLongest)
            return false;
        for (int j = i + 1; j < 3; ++j) {
            const int32_t *b = r + 3 * j;
            const double dot = double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2];
            if (std::fabs(dot) > kRowDotTolerance)
                return false;
        }
    }
    return true;
}

int64_t determinant(const int32_t *r)
{
    // The products need 64 bits: the identity alone gives 4096 cubed, 68719476736. The callers
    // have tested both matrices with orthonormal first, which keeps the elements small enough for
    // the sums to fit.
    const int64_t a = r[0], b = r[1], c = r[2], d = r[3], e = r[4], f = r[5], g = r[6], h = r[7], i = r[8];
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// Negates the third row of each matrix with a negative determinant; how
// many were.
int make_proper(int32_t *a, int32_t *b)
{
    // Works in place, so callers hand in copies. A result of 1 means that one matrix mirrors and
    // the other does not, and no rotation leads from one to the other. With 2, both third rows
    // were turned and blend_rotation turns the result back.
    int improper = 0;
    for (int32_t *r : {a, b})
        if (determinant(r) < 0) {
            ++improper;
            for (int k = 6; k < 9; ++k)
                r[k] = -r[k];
        }
    return improper;
}

Quat to_quat(const int32_t *r)
{
    double m[9];
    for (int k = 0; k < 9; ++k)
        m[k] = r[k] / kOne;
    const double trace = m[0] + m[4] + m[8];
    Quat q{};
    // Each case divides by four times the component it computes first, chosen so that it is not
    // near zero. The identity has trace 3, so s = 4 and q = (1, 0, 0, 0). A half turn about x has
    // trace -1 and takes the second case, where x = 1.
    if (trace > 0) {
        const double s = std::sqrt(trace + 1.0) * 2;
        q = {s / 4, (m[7] - m[5]) / s, (m[2] - m[6]) / s, (m[3] - m[1]) / s};
    } else if (m[0] > m[4] && m[0] > m[8]) {
        const double s = std::sqrt(1.0 + m[0] - m[4] - m[8]) * 2;
        q = {(m[7] - m[5]) / s, s / 4, (m[1] + m[3]) / s, (m[2] + m[6]) / s};
    } else if (m[4] > m[8]) {
        const double s = std::sqrt(1.0 + m[4] - m[0] - m[8]) * 2;
        q = {(m[2] - m[6]) / s, (m[1] + m[3]) / s, s / 4, (m[5] + m[7]) / s};
    } else {
        const double s = std::sqrt(1.0 + m[8] - m[0] - m[4]) * 2;
        q = {(m[3] - m[1]) / s, (m[2] + m[6]) / s, (m[5] + m[7]) / s, s / 4};
    }
    // The rows may be up to 4 % off in length, so the result is brought back to unit length;
    // otherwise the dot product would not be the cosine of an angle.
    const double n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    if (n > 0)
        q = {q.w / n, q.x / n, q.y / n, q.z / n};
    return q;
}

double quat_dot(const Quat &a, const Quat &b)
{
    return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
}

int32_t element(double v)
{
    // Limited to what a signed half can hold. 1.0 becomes 4096, and a NaN becomes 0.
    return std::clamp(round_i32(v * kOne, 0), -32768, 32767);
}

void from_quat(const Quat &q, int32_t *r)
{
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    const double m[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
                         2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
                         2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};
    for (int k = 0; k < 9; ++k)
        r[k] = element(m[k]);
}

bool within_spread(const int32_t *a, const int32_t *b)
{
    // The difference is taken in 64 bits, since two int32 values can lie further apart than an
    // int32 can hold.
    for (int k = 0; k < 9; ++k)
        if (std::abs(int64_t(a[k]) - b[k]) > kElementSpread)
            return false;
    return true;
}

// The pairing's rotation test.
bool rotation_acceptable(const int32_t *a_in, const int32_t *b_in, double limit)
{
    // Makes the same split as blend_rotation: matrices that are not orthonormal, for instance
    // scaled ones, are judged element by element and the angle limit does not apply to them.
    if (!orthonormal(a_in) || !orthonormal(b_in))
        return within_spread(a_in, b_in);
    int32_t a[9], b[9];
    std::memcpy(a, a_in, sizeof a);
    std::memcpy(b, b_in, sizeof b);
    const int improper = make_proper(a, b);
    // A mirrored pair is treated as 2 pi apart, more than any true rotation angle. Under a limit
    // of 2 pi or more it is paired all the same, and blend_rotation then leaves the current
    // rotation in place.
    if (improper == 1)
        return 2 * kPi <= limit;
    // 2 acos(min(1, |dot|)) <= limit, without the acos: the angle is at
    // most pi.
    if (limit >= kPi)
        return true;
    // cos falls as the angle grows, so the comparison turns round. With a limit of 90 degrees the
    // bound is cos 45 = 0.707: a turn of 60 degrees gives 0.866 and passes, one of 120 degrees
    // gives 0.5 and fails.
    return std::min(1.0, std::fabs(quat_dot(to_quat(a), to_quat(b)))) >= std::cos(limit / 2);
}

// Quaternion interpolation of two rotations, or the element-wise blend of
// two that are not orthonormal; false (out = b) when refused. The ends of
// the fraction give the inputs themselves.
bool blend_rotation(const int32_t *a_in, const int32_t *b_in, double t, double limit, int32_t *out)
{
    // Zero, a negative value or a NaN means the default of half a turn; the second test catches
    // the NaN, which is not equal to itself.
    if (limit <= 0 || !(limit == limit))
        limit = kPi;
    // The result is b from the start, so every refusal below can simply return false.
    std::memcpy(out, b_in, 9 * sizeof(int32_t));
    if (orthonormal(a_in) && orthonormal(b_in)) {
        int32_t a[9], b[9];
        std::memcpy(a, a_in, sizeof a);
        std::memcpy(b, b_in, sizeof b);
        const int improper = make_proper(a, b);
        if (improper == 1)
            return false;
        const Quat qa = to_quat(a);
        Quat qb = to_quat(b);
        const double dot = quat_dot(qa, qb);
        // theta is half the rotation angle, hence 2 * theta in the comparison. Rounding can push
        // the dot product just above 1, where acos would give a NaN.
        const double theta = std::acos(std::min(1.0, std::fabs(dot)));
        if (2 * theta > limit)
            return false;
        // Copies the input, since a trip through quaternions would round some elements
        // differently. It comes after the limit test, so a refused pair gives b even at t = 0.
        if (t == 0.0 || t == 1.0) {
            std::memcpy(out, t == 0.0 ? a_in : b_in, 9 * sizeof(int32_t));
            return true;
        }
        // q and -q are the same rotation. Turning one of them when the dot product is negative
        // makes the blend take the shorter way.
        if (dot < 0)
            qb = {-qb.w, -qb.x, -qb.y, -qb.z};
        double wa = 1 - t, wb = t;
        // For nearly equal rotations sin(theta) goes to zero and the division would fail, so the
        // plain linear weights stay. Otherwise, with theta = 60 degrees and t = 0.5, both weights
        // are 0.5 / 0.866 = 0.577.
        if (theta > 1e-6) {
            const double sin_theta = std::sin(theta);
            wa = std::sin((1 - t) * theta) / sin_theta;
            wb = std::sin(t * theta) / sin_theta;
        }
        from_quat({wa * qa.w + wb * qb.w, wa * qa.x + wb * qb.x, wa * qa.y + wb * qb.y, wa * qa.z + wb * qb.z},
                  out);
        // Undoes make_proper's sign change for two mirrored inputs. The clamp is needed because
        // negating -32768 gives 32768, which does not fit a signed half.
        if (improper == 2)
            for (int k = 6; k < 9; ++k)
                out[k] = std::clamp(-out[k], -32768, 32767);
        return true;
    }
    if (!within_spread(a_in, b_in))
        return false;
    for (int k = 0; k < 9; ++k)
        out[k] = lerp(a_in[k], b_in[k], t);
    return true;
}

// ---- Guest memory per kind ----

bool valid_kind(uint32_t kind)
{
    return kind >= PSX_MOTION_MATRIX && kind <= PSX_MOTION_ROTATION;
}

bool has_rotation(uint32_t kind)
{
    return kind == PSX_MOTION_MATRIX || kind == PSX_MOTION_MATRIX_TRANSLATE || kind == PSX_MOTION_ROTATION;
}

void read_halves(uint32_t address, int n, int32_t *values, bool sign)
{
    // Angles are read unsigned and stay in 0 to 65535; the other half-word kinds are
    // sign-extended.
    for (int k = 0; k < n; ++k) {
        const uint32_t h = psx_mod_read_half(address + 2u * k);
        values[k] = sign ? sext16(h) : static_cast<int32_t>(h);
    }
}

void read_words(uint32_t address, int n, int32_t *values)
{
    for (int k = 0; k < n; ++k)
        values[k] = static_cast<int32_t>(psx_mod_read_word(address + 4u * k));
}

// Two halves that share an aligned word go as one word store.
void write_halves(uint32_t address, int n, const int32_t *values, uint32_t mask)
{
    for (int k = 0; k < n; ++k) {
        const uint32_t a = address + 2u * k, lo = static_cast<uint32_t>(values[k]) & mask;
        // The half at the lower address goes into the low 16 bits. Nine halves from an aligned
        // address become four words and a last half, so the two bytes after the ninth are not
        // touched. From an address ending in 2, the single half comes first and four words follow.
        if ((a & 3u) == 0 && k + 1 < n) {
            psx_mod_write_word(a, lo | (static_cast<uint32_t>(values[k + 1]) & mask) << 16);
            ++k;
        } else {
            psx_mod_write_half(a, lo);
        }
    }
}

void write_words(uint32_t address, int n, const int32_t *values)
{
    for (int k = 0; k < n; ++k)
        psx_mod_write_word(address + 4u * k, static_cast<uint32_t>(values[k]));
}

// The rotation's nine halves take 18 bytes and the translation words start at offset 20. The
// default case is the plain rotation. Values a kind does not have are not set here and stay at the
// zeros psx_motion_track put there.
void read_entry(PSXMotionEntry &e)
{
    switch (e.kind) {
    case PSX_MOTION_MATRIX:
    case PSX_MOTION_MATRIX_TRANSLATE:
        read_halves(e.address, 9, e.values, true);
        read_words(e.address + 20, 3, e.values + 9);
        break;
    case PSX_MOTION_WORDS3:
        read_words(e.address, 3, e.values);
        break;
    case PSX_MOTION_HALVES3:
        read_halves(e.address, 3, e.values, true);
        break;
    case PSX_MOTION_ANGLES3:
        read_halves(e.address, 3, e.values, false);
        break;
    case PSX_MOTION_WORD:
        read_words(e.address, 1, e.values);
        break;
    default:
        read_halves(e.address, 9, e.values, true);
        break;
    }
}

// Must use the same offsets as read_entry. The translate kind was read with its rotation but
// writes the translation alone, and angles are cut to 12 bits, so 4100 is stored as 4.
void write_entry(uint32_t kind, uint32_t address, const int32_t *v)
{
    switch (kind) {
    case PSX_MOTION_MATRIX:
        write_halves(address, 9, v, 0xFFFFu);
        write_words(address + 20, 3, v + 9);
        break;
    case PSX_MOTION_MATRIX_TRANSLATE:
        write_words(address + 20, 3, v + 9);
        break;
    case PSX_MOTION_WORDS3:
        write_words(address, 3, v);
        break;
    case PSX_MOTION_HALVES3:
        write_halves(address, 3, v, 0xFFFFu);
        break;
    case PSX_MOTION_ANGLES3:
        write_halves(address, 3, v, 0xFFFu);
        break;
    case PSX_MOTION_WORD:
        write_words(address, 1, v);
        break;
    default:
        write_halves(address, 9, v, 0xFFFFu);
        break;
    }
}

int32_t wrapped_angle_step(int32_t p, int32_t c)
{
    // The shorter way from p to c on a circle of 4096 units, between -2047 and 2048. From 4000 to
    // 100 it is +196 and from 100 to 4000 it is -196; exactly half a turn goes up.
    int32_t d = static_cast<int32_t>((static_cast<uint32_t>(c) - static_cast<uint32_t>(p)) & 0xFFFu);
    return d > 2048 ? d - 4096 : d;
}

// The blend of previous p and current c at t into out (12 values).
void blend_entry(const PSXMotionEntry &p, const PSXMotionEntry &c, double t, int32_t *out)
{
    // Starting from the current values leaves anything the kind does not blend as it is now, such
    // as the rotation of a translate entry.
    std::memcpy(out, c.values, sizeof c.values);
    switch (c.kind) {
    case PSX_MOTION_MATRIX:
    case PSX_MOTION_ROTATION:
        // The limit of 2 pi lets every angle through, because the pairing has already applied the
        // caller's limit. A mirrored pair is still refused, which leaves the current rotation, so
        // the result need not be looked at.
        blend_rotation(p.values, c.values, t, 2 * kPi, out);
        for (int k = 9; k < 12; ++k)
            out[k] = lerp(p.values[k], c.values[k], t);
        break;
    case PSX_MOTION_MATRIX_TRANSLATE:
        for (int k = 9; k < 12; ++k)
            out[k] = lerp(p.values[k], c.values[k], t);
        break;
    case PSX_MOTION_ANGLES3:
        // With p = 4000, c = 100 and t = 0.5 this gives 4098, which write_entry masks to 2. At t =
        // 1 the sum would be 4196 and not 100, so the current value is taken directly;
        // psx_motion_blend_at hands out values without the mask.
        for (int k = 0; k < 3; ++k)
            out[k] = t == 1.0 ? c.values[k]
                              : round_i32(p.values[k] + wrapped_angle_step(p.values[k], c.values[k]) * t,
                                          c.values[k]);
        break;
    default:
        for (int k = 0; k < 3; ++k)
            out[k] = lerp(p.values[k], c.values[k], t);
        break;
    }
}

// ---- Sorting, merging and pairing ----

bool same_slot(const PSXMotionEntry &a, const PSXMotionEntry &b)
{
    return a.address == b.address && a.kind == b.kind;
}

// Orders by address, kind and place in the buffer, which is the order of
// tracking (entries tracked after a merge come after every merged one);
// the place takes index_bits.
uint64_t sort_key(const PSXMotionEntry &e, uint32_t index, int index_bits)
{
    // 32 address bits and 3 kind bits make the 35 that sort_and_merge adds to index_bits. A kind
    // must fit in 3 bits or it would change the address part.
    return (uint64_t(e.address) << 3 | e.kind) << index_bits | index;
}

// Sorts n keys of `bits` bits in 12-bit digits, least significant first,
// through work of n keys; a digit that all keys share is skipped.
void radix_sort(uint64_t *&keys, uint64_t *work, uint32_t n, int bits)
{
    // Keys and work change places after every pass, and keys is a reference, so the caller finds
    // the sorted keys through its own pointer, whichever half they end in. A key of 45 bits takes
    // at most four passes.
    constexpr int kBits = 12, kBuckets = 1 << kBits;
    uint32_t count[kBuckets];
    for (int shift = 0; n > 0 && shift < bits; shift += kBits) {
        std::fill(count, count + kBuckets, 0u);
        for (uint32_t i = 0; i < n; ++i)
            ++count[keys[i] >> shift & (kBuckets - 1)];
        if (count[keys[0] >> shift & (kBuckets - 1)] == n)
            continue;
        // Turns the counts into start positions: 2, 0, 3 become 0, 2, 2. Keys are then placed in
        // their present order, which keeps the order of the earlier, lower digits.
        uint32_t start = 0;
        for (uint32_t &c : count) {
            const uint32_t here = c;
            c = start;
            start += here;
        }
        for (uint32_t i = 0; i < n; ++i)
            work[count[keys[i] >> shift & (kBuckets - 1)]++] = keys[i];
        std::swap(keys, work);
    }
}

// Sorts 8-byte keys rather than the entries, then gathers the entries in
// order into the work space, the last of each address and kind kept.
void sort_and_merge(PSXMotionSet *set, int buffer)
{
    if (set->sorted[buffer])
        return;
    const PSXMotionEntry *e = set->entries[buffer];
    const uint32_t n = set->count[buffer];
    // Finds the bits needed for the largest index: 1000 entries need 10. With n = 0, n - 1 wraps
    // round and the loop stops at 32, past which the shift would be undefined; no keys are built
    // in that case.
    int index_bits = 1;
    while (index_bits < 32 && (n - 1) >> index_bits)
        ++index_bits;
    uint64_t *keys = set->keys;
    for (uint32_t i = 0; i < n; ++i)
        keys[i] = sort_key(e[i], i, index_bits);
    // The key array holds twice the capacity, and its second half is the sort's work space.
    radix_sort(keys, set->keys + set->capacity, n, 35 + index_bits);
    const uint64_t index_mask = (uint64_t(1) << index_bits) - 1;
    PSXMotionEntry *out = set->scratch;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const PSXMotionEntry &src = e[keys[i] & index_mask];
        // Entries of one address and kind are neighbours now, the latest tracked last, so
        // overwriting the kept one leaves the latest.
        if (kept > 0 && same_slot(out[kept - 1], src))
            out[kept - 1] = src;
        else
            out[kept++] = src;
    }
    // The merged array becomes the frame's buffer and the old buffer becomes the next scratch
    // space. Entry pointers taken before this call no longer lead to the frame's entries.
    std::swap(set->entries[buffer], set->scratch);
    set->count[buffer] = kept;
    set->sorted[buffer] = 1;
}

double distance3(const int32_t *a, const int32_t *b)
{
    double sum = 0;
    for (int k = 0; k < 3; ++k) {
        const double d = static_cast<double>(int64_t(a[k]) - b[k]);
        sum += d * d;
    }
    return std::sqrt(sum);
}

// The caller's limits made ready for one pairing: translation for the whole gap, rotation in
// radians and the same angle in units of 4096 to a turn.
struct Limits {
    double translation; // infinite when unlimited
    double rotation;
    double angle_units;
};

Limits effective_limits(const PSXMotionLimits *limits, uint32_t gap)
{
    const double t = limits ? limits->max_translation : 0;
    const double r = limits ? limits->max_rotation : 0;
    Limits l{};
    // The caller's translation limit is per frame: 100 with a gap of 3 allows 300. Null limits,
    // zero, a negative value or a NaN mean no limit. The rotation limit does not grow with the
    // gap.
    l.translation = t > 0 ? gap * t : HUGE_VAL;
    const bool default_rotation = !(r > 0) || !std::isfinite(r);
    l.rotation = default_rotation ? kPi : r;
    // Converts radians to angle units: pi / 2 becomes 1024. The default of 2048 is half a turn,
    // which no wrapped step exceeds.
    l.angle_units = default_rotation ? 2048.0 : r * 4096.0 / (2 * kPi);
    return l;
}

// Decides whether two entries of one slot are close enough to be one motion and not a jump. Values
// exactly at a limit pass. The default case is the single word, compared by its one value.
bool candidate_accepted(const PSXMotionEntry &p, const PSXMotionEntry &c, const Limits &l)
{
    switch (c.kind) {
    case PSX_MOTION_MATRIX:
        return distance3(p.values + 9, c.values + 9) <= l.translation &&
               rotation_acceptable(p.values, c.values, l.rotation);
    case PSX_MOTION_ROTATION:
        return rotation_acceptable(p.values, c.values, l.rotation);
    case PSX_MOTION_MATRIX_TRANSLATE:
        return distance3(p.values + 9, c.values + 9) <= l.translation;
    case PSX_MOTION_WORDS3:
    case PSX_MOTION_HALVES3:
        return distance3(p.values, c.values) <= l.translation;
    case PSX_MOTION_ANGLES3:
        for (int k = 0; k < 3; ++k)
            if (std::abs(wrapped_angle_step(p.values[k], c.values[k])) > l.angle_units)
                return false;
        return true;
    default:
        return std::fabs(static_cast<double>(int64_t(p.values[0]) - c.values[0])) <= l.translation;
    }
}

void pair_frames(PSXMotionSet *set, const Limits &l, PSXMotionStats &s)
{
    const int cur = set->current, prev = cur ^ 1;
    const PSXMotionEntry *pe = set->entries[prev], *ce = set->entries[cur];
    const uint32_t pn = set->count[prev];
    uint32_t p = 0;
    for (uint32_t i = 0; i < set->count[cur]; ++i) {
        // Both frames are sorted and hold each address and kind once, so p never has to go back
        // and one walk through both is enough. Pairs come out in rising order of the current
        // index, which pair_of needs for its search.
        while (p < pn && (pe[p].address < ce[i].address ||
                          (pe[p].address == ce[i].address && pe[p].kind < ce[i].kind)))
            ++p;
        // A different identity at the same address means that the memory now belongs to something
        // else, and blending the two would mix unrelated objects.
        if (p >= pn || !same_slot(pe[p], ce[i]) || pe[p].identity != ce[i].identity) {
            ++s.unmatched;
            continue;
        }
        if (!candidate_accepted(pe[p], ce[i], l)) {
            ++s.rejected;
            continue;
        }
        set->pairs[set->pair_count++] = PSXMotionPair{p, i};
    }
}

bool current_open(const PSXMotionSet *set)
{
    return set && set->open[set->current];
}

// The current entry at address and kind, or -1.
int64_t find_current(const PSXMotionSet *set, uint32_t kind, uint32_t address)
{
    const int cur = set->current;
    const PSXMotionEntry *e = set->entries[cur];
    const uint32_t n = set->count[cur];
    if (set->sorted[cur]) {
        PSXMotionEntry key{};
        key.address = address;
        key.kind = static_cast<uint8_t>(kind);
        const PSXMotionEntry *it = std::lower_bound(e, e + n, key, [](const PSXMotionEntry &a, const PSXMotionEntry &b) {
            return a.address != b.address ? a.address < b.address : a.kind < b.kind;
        });
        return it != e + n && same_slot(*it, key) ? it - e : -1;
    }
    // Before merging, the newest entry is looked for first, so this finds the same entry that
    // sort_and_merge would keep.
    for (uint32_t i = n; i-- > 0;)
        if (e[i].address == address && e[i].kind == kind)
            return i;
    return -1;
}

// The pair of current entry index, or null (pairs are in current order).
const PSXMotionPair *pair_of(const PSXMotionSet *set, uint32_t index)
{
    const PSXMotionPair *begin = set->pairs, *end = begin + set->pair_count;
    const PSXMotionPair *it = std::lower_bound(begin, end, index,
                                               [](const PSXMotionPair &a, uint32_t i) { return a.current < i; });
    return it != end && it->current == index ? it : nullptr;
}

// The rotation kinds fill a whole PSXMotionMatrix, with a zero translation for the plain rotation.
// The single word writes one int32 and the others three, so out must have room for what the kind
// needs.
void values_out(uint32_t kind, const int32_t *v, void *out)
{
    if (has_rotation(kind)) {
        PSXMotionMatrix m{};
        for (int k = 0; k < 9; ++k)
            m.rotation[k] = static_cast<int16_t>(v[k]);
        if (kind != PSX_MOTION_ROTATION)
            for (int k = 0; k < 3; ++k)
                m.translation[k] = v[9 + k];
        std::memcpy(out, &m, sizeof m);
        return;
    }
    std::memcpy(out, v, (kind == PSX_MOTION_WORD ? 1 : 3) * sizeof(int32_t));
}

void matrix_values(const PSXMotionMatrix &m, int32_t *v)
{
    for (int k = 0; k < 9; ++k)
        v[k] = m.rotation[k];
    for (int k = 0; k < 3; ++k)
        v[9 + k] = m.translation[k];
}

} // namespace

extern "C" {

uint32_t psx_motion_identity(uint32_t a, uint32_t b, uint32_t c)
{
    // Mixes the twelve bytes of the three words in order, low byte first, so the order of the
    // arguments counts: (1, 2, 0) feeds other bytes than (2, 1, 0). Different inputs can still
    // share a result.
    uint32_t h = 0x811c9dc5u;
    for (uint32_t word : {a, b, c})
        for (int k = 0; k < 4; ++k) {
            h ^= (word >> (8 * k)) & 0xFFu;
            h *= 16777619u;
        }
    return h;
}

PSXMotionSet *psx_motion_set_create(uint32_t capacity)
{
    if (capacity == 0 || capacity > PSX_MOTION_MAX_ENTRIES)
        return nullptr;
    // Zeroed memory is a valid empty set: no frame is open, so tracking is refused until
    // psx_motion_begin.
    auto *set = static_cast<PSXMotionSet *>(std::calloc(1, sizeof(PSXMotionSet)));
    if (!set)
        return nullptr;
    set->capacity = capacity;
    set->entries[0] = static_cast<PSXMotionEntry *>(std::calloc(capacity, sizeof(PSXMotionEntry)));
    set->entries[1] = static_cast<PSXMotionEntry *>(std::calloc(capacity, sizeof(PSXMotionEntry)));
    set->pairs = static_cast<PSXMotionPair *>(std::calloc(capacity, sizeof(PSXMotionPair)));
    set->scratch = static_cast<PSXMotionEntry *>(std::calloc(capacity, sizeof(PSXMotionEntry)));
    set->keys = static_cast<uint64_t *>(std::calloc(2 * size_t(capacity), sizeof(uint64_t)));
    if (!set->entries[0] || !set->entries[1] || !set->pairs || !set->scratch || !set->keys) {
        // Also works for a half-built set, because the pointers that failed are null and free
        // accepts null.
        psx_motion_set_destroy(set);
        return nullptr;
    }
    return set;
}

void psx_motion_set_destroy(PSXMotionSet *set)
{
    if (!set)
        return;
    std::free(set->entries[0]);
    std::free(set->entries[1]);
    std::free(set->pairs);
    std::free(set->scratch);
    std::free(set->keys);
    std::free(set);
}

void psx_motion_invalidate(PSXMotionSet *set)
{
    if (!set)
        return;
    // Closes both frames. The next psx_motion_begin then finds no previous frame, so pairing
    // starts again with the frame after that one.
    for (int b = 0; b < 2; ++b)
        set->count[b] = set->open[b] = 0;
    set->has_previous = set->pair_count = set->gap = 0;
}

void psx_motion_begin(PSXMotionSet *set, int32_t frame_id)
{
    if (!set)
        return;
    // Read before the buffers change places: the frame open until now becomes the previous one.
    // The pairs are dropped below because their indices belong to the old arrangement.
    set->has_previous = set->open[set->current];
    set->current ^= 1;
    const int cur = set->current;
    set->count[cur] = 0;
    set->frame_id[cur] = frame_id;
    set->open[cur] = 1;
    set->sorted[cur] = 0;
    set->pair_count = set->gap = 0;
}

// Reads the values from guest memory at the moment of the call, so it belongs after the game has
// written them. Returns 0 for an unknown kind, no open frame or a full buffer. Tracking a slot
// again adds another entry, and the later one wins when merged.
int psx_motion_track(PSXMotionSet *set, uint32_t kind, uint32_t address, uint32_t identity)
{
    if (!valid_kind(kind) || !current_open(set))
        return 0;
    const int cur = set->current;
    if (set->count[cur] >= set->capacity)
        return 0;
    PSXMotionEntry &e = set->entries[cur][set->count[cur]];
    e = PSXMotionEntry{};
    e.address = address;
    e.identity = identity;
    e.sequence = set->count[cur]++;
    e.kind = static_cast<uint8_t>(kind);
    // The entry is appended at the end, which breaks the order of an already merged frame.
    set->sorted[cur] = 0;
    read_entry(e);
    return 1;
}

// Sorts the frames and pairs them. It may be called again, with other limits for instance, since
// the pairs are rebuilt from the start. Its pairs are what psx_motion_apply and
// psx_motion_blend_at use.
uint32_t psx_motion_prepare(PSXMotionSet *set, const PSXMotionLimits *limits, PSXMotionStats *stats)
{
    PSXMotionStats s{};
    if (!current_open(set)) {
        if (stats)
            *stats = s;
        return 0;
    }
    const int cur = set->current, prev = cur ^ 1;
    sort_and_merge(set, cur);
    set->pair_count = set->gap = 0;
    // Unsigned, so ids may wrap round. From 10 to 12 the gap is 2; going back from 12 to 10 gives
    // 4294967294, which is over the limit and leaves the frames unpaired.
    const uint32_t gap = static_cast<uint32_t>(set->frame_id[cur]) - static_cast<uint32_t>(set->frame_id[prev]);
    if (!set->has_previous || !set->open[prev] || gap == 0 || gap > kMaxFrameGap) {
        s.unmatched = set->count[cur];
    } else {
        set->gap = gap;
        sort_and_merge(set, prev);
        pair_frames(set, effective_limits(limits, gap), s);
    }
    // Counted after merging, so a slot tracked twice counts once.
    s.entries = set->count[cur];
    s.pairs = set->pair_count;
    s.gap = set->gap;
    if (stats)
        *stats = s;
    return set->pair_count;
}

void psx_motion_apply(PSXMotionSet *set, double t)
{
    if (!current_open(set))
        return;
    t = finite_fraction(t);
    const int cur = set->current, prev = cur ^ 1;
    // Blends the stored values and not what guest memory holds now, so it can be called repeatedly
    // with different fractions. Entries without a pair are not written. With t = 1 the tracked
    // values go back, angles cut to 12 bits.
    for (uint32_t i = 0; i < set->pair_count; ++i) {
        const PSXMotionEntry &p = set->entries[prev][set->pairs[i].previous];
        const PSXMotionEntry &c = set->entries[cur][set->pairs[i].current];
        int32_t v[12];
        blend_entry(p, c, t, v);
        write_entry(c.kind, c.address, v);
    }
}

// Hands out the blend without touching guest memory: 1 for a blend, 0 for the current values when
// the entry has no pair, -1 with out unchanged when there is no such entry or no open frame.
int psx_motion_blend_at(PSXMotionSet *set, uint32_t kind, uint32_t address, double t, void *out)
{
    if (!out || !current_open(set))
        return -1;
    const int64_t index = find_current(set, kind, address);
    if (index < 0)
        return -1;
    const int cur = set->current;
    const PSXMotionEntry &c = set->entries[cur][index];
    const PSXMotionPair *pair = pair_of(set, static_cast<uint32_t>(index));
    if (!pair) {
        values_out(kind, c.values, out);
        return 0;
    }
    int32_t v[12];
    blend_entry(set->entries[cur ^ 1][pair->previous], c, finite_fraction(t), v);
    values_out(kind, v, out);
    return 1;
}

void psx_motion_read_matrix(uint32_t address, PSXMotionMatrix *out)
{
    if (!out)
        return;
    int32_t v[12];
    read_halves(address, 9, v, true);
    read_words(address + 20, 3, v + 9);
    *out = PSXMotionMatrix{};
    values_out(PSX_MOTION_MATRIX, v, out);
}

void psx_motion_write_matrix(uint32_t address, const PSXMotionMatrix *m, int rotation)
{
    if (!m)
        return;
    int32_t v[12];
    matrix_values(*m, v);
    // With rotation 0 the guest's nine rotation halves are left alone and just the translation is
    // written.
    write_entry(rotation ? PSX_MOTION_MATRIX : PSX_MOTION_MATRIX_TRANSLATE, address, v);
}

int psx_motion_blend_matrix(const PSXMotionMatrix *a, const PSXMotionMatrix *b, double t, double limit,
                            PSXMotionMatrix *out)
{
    if (!a || !b || !out)
        return 0;
    t = finite_fraction(t);
    // Both inputs are copied into arrays before out is written, so out may be the same matrix as a
    // or b.
    int32_t va[12], vb[12], r[12];
    matrix_values(*a, va);
    matrix_values(*b, vb);
    // On refusal out becomes b whole, with its translation too, so rotation and translation stay
    // together.
    if (!blend_rotation(va, vb, t, limit, r)) {
        *out = *b;
        return 0;
    }
    for (int k = 0; k < 3; ++k)
        r[9 + k] = lerp(va[9 + k], vb[9 + k], t);
    PSXMotionMatrix m = *b;
    values_out(PSX_MOTION_MATRIX, r, &m);
    *out = m;
    return 1;
}
}
