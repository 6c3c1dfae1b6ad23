// The geometry coprocessor program run translated on the emulated console
// with the projection extras set as the presenter sets them: its projected
// point follows the 16:9 squash and the field-of-view scale (its other
// result words as the host build of the same program computes them), and
// with the extras off it is the console's own.
#include "harness.h"

#include "guest_test.h"
#include "gte/gte_extras.h"

#include <utility>

namespace {

using translated::TranslatedTest;

class GuestProjection : public TranslatedTest {
protected:
    void SetUp() override
    {
        TranslatedTest::SetUp();
        gte_extras_reset();
    }
    void TearDown() override { gte_extras_reset(); }

    // The offset of the program's first projected point from the screen
    // centre (160, 120).
    std::pair<int, int> projected_offset()
    {
        expect_same_as_host(GUEST_PROG_COP2, prog_cop2);
        const uint32_t sxy = guest_word(GUEST_RESULT_ADDRESS + 8);
        return {static_cast<int16_t>(sxy & 0xFFFF) - 160, static_cast<int16_t>(sxy >> 16) - 120};
    }
};

TEST_F(GuestProjection, TheSquashAndTheFovScaleReachTranslatedCode)
{
    const auto [dx, dy] = projected_offset();
    ASSERT_GE(std::abs(dx), 4) << "a point well away from the centre";
    ASSERT_GE(std::abs(dy), 4);
    struct Case {
        int aspect_num, aspect_den, fov_den;
        double x_scale, y_scale;
    } cases[] = {
        {16, 9, 1000, 0.75, 1.0},
        {4, 3, 1250, 0.8, 0.8},
        {16, 9, 1250, 0.6, 0.8},
    };
    for (const Case &c : cases) {
        gte_set_display_aspect(c.aspect_num, c.aspect_den);
        gte_set_fov_scale(1000, c.fov_den);
        const auto [x, y] = projected_offset();
        EXPECT_NEAR(x, dx * c.x_scale, 1.0) << c.aspect_num << ":" << c.aspect_den << " /" << c.fov_den;
        EXPECT_NEAR(y, dy * c.y_scale, 1.0) << c.aspect_num << ":" << c.aspect_den << " /" << c.fov_den;
    }
    gte_set_display_aspect(4, 3);
    gte_set_fov_scale(1, 1);
    EXPECT_EQ(projected_offset(), std::make_pair(dx, dy));
}

} // namespace
