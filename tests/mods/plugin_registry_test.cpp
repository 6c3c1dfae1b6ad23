// The plugin registry: the id rule, the address rules of each hook kind,
// one callback of a kind per plugin, and what the queries list.
#include "mods/plugin_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VelmorantV4;

namespace {

// The tests register callbacks under short plugin ids and check what the registry accepts, then
// read the entries back through its query functions. No runtime or plan is involved, so callbacks
// run just where a test invokes them through the registry. The registry is process-wide, and
// several tests build on earlier registrations within the same test, so the order of their lines
// matters. This counter tells how many of the plain callbacks ran.
int g_calls;

// Serves for activation, session reset, vblank and savestate alike, so the counter gives a total
// and not which kind ran.
void count_call()
{
    ++g_calls;
}
// Entry, guest function and instruction hooks share this signature, so one function serves all
// three.
void on_entry(CPUState *, uint32_t) {}
int on_filter(CPUState *, uint32_t)
{
    return 0;
}
// Hands the effective address back unchanged; these tests check registration and do not call it.
uint32_t on_address(const CPUState *, uint32_t, uint32_t, uint32_t effective)
{
    return effective;
}
void on_pcm(short *, unsigned) {}

constexpr uint32_t kLw = 0x8C820010;    // lw v0, 16(a0)
// Not a load or store, which makes it the word a memory-address hook must refuse and an
// instruction hook may take.
constexpr uint32_t kAddiu = 0x24420001; // addiu v0, v0, 1

class PluginRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mod_clear_plugins_for_tests();
        g_calls = 0;
    }
    void TearDown() override { mod_clear_plugins_for_tests(); }
};

// Each id goes through the validator and through a real registration, so the two cannot drift
// apart. The ids are all different, because a repeated one would be refused as a duplicate and
// hide the rule being tested. Length ends at 96, and a dot is allowed inside but not at either
// end.
TEST_F(PluginRegistryTest, TheIdRule)
{
    struct Case {
        std::string id;
        bool valid;
    } cases[] = {
        {std::string(96, 'a'), true}, {std::string(97, 'a'), false}, {"", false},
        {"a.b-c_9", true},           {"Upper", false},             {"with space", false},
        {".lead", false},            {"trail.", false},            {"mid.dot", true},
        {"x", true},                 {"caf\xc3\xa9", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(mod_id_valid(c.id), c.valid) << c.id;
        EXPECT_EQ(mod_register_vblank_plugin(c.id, count_call), c.valid) << c.id;
        EXPECT_EQ(mod_plugin_registered(c.id), c.valid) << c.id;
    }
}

TEST_F(PluginRegistryTest, OneCallbackOfEachKindPerPlugin)
{
    EXPECT_TRUE(mod_register_activation_plugin("p", count_call));
    EXPECT_FALSE(mod_register_activation_plugin("p", count_call)) << "even the same function";
    // A refused null must not use up the slot, since the registration after it has to succeed.
    EXPECT_FALSE(mod_register_session_reset_plugin("p", nullptr));
    EXPECT_TRUE(mod_register_session_reset_plugin("p", count_call));
    EXPECT_TRUE(mod_register_vblank_plugin("p", count_call));
    EXPECT_TRUE(mod_register_savestate_plugin("p", count_call));
    EXPECT_TRUE(mod_register_pcm_plugin("p", on_pcm));
    EXPECT_FALSE(mod_register_pcm_plugin("p", on_pcm));
    EXPECT_EQ(mod_pcm_callback("p"), on_pcm);
    EXPECT_EQ(mod_pcm_callback("q"), nullptr);

    mod_invoke_activation_plugin("p");
    mod_invoke_vblank_plugin("p");
    mod_invoke_savestate_plugin("p");
    // Invoking an unknown id does nothing. The total of 3 comes from activation, vblank and
    // savestate; the session reset is registered but not invoked here.
    mod_invoke_vblank_plugin("unknown");
    EXPECT_EQ(g_calls, 3);
}

// A plugin entry may be created only once its callback and address have passed, otherwise a failed
// call would leave an id behind that looks registered.
TEST_F(PluginRegistryTest, AFailedRegistrationLeavesNoTrace)
{
    EXPECT_FALSE(mod_register_vblank_plugin("ghost", nullptr));
    EXPECT_FALSE(mod_register_function_entry_plugin("ghost", 0, on_entry));
    EXPECT_FALSE(mod_plugin_registered("ghost"));
    EXPECT_TRUE(mod_registered_plugin_ids().empty());
}

// 0xA0012000 and 0x80012000 both reduce to 0x00012000, and an entry hook and a filter compete for
// that one place within a plugin. Different plugins may share it. Each stored hook has either
// entry or filter set, with the other null.
TEST_F(PluginRegistryTest, EntryAndFilterHooksShareTheLow29Bits)
{
    EXPECT_TRUE(mod_register_function_entry_plugin("a", 0xA0012000, on_entry));
    EXPECT_FALSE(mod_register_function_filter_plugin("a", 0x80012000, on_filter)) << "same low 29 bits";
    EXPECT_TRUE(mod_register_function_filter_plugin("b", 0x80012000, on_filter)) << "another plugin";
    EXPECT_FALSE(mod_register_function_entry_plugin("a", 0x80012004, nullptr));
    EXPECT_FALSE(mod_register_function_entry_plugin("a", 0, on_entry));
    const std::vector<ModFunctionEntryHook> a = mod_function_entry_hooks("a");
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].address, 0xA0012000u) << "kept as given";
    EXPECT_EQ(a[0].entry, on_entry);
    EXPECT_EQ(a[0].filter, nullptr);
    const std::vector<ModFunctionEntryHook> b = mod_function_entry_hooks("b");
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].entry, nullptr);
    EXPECT_EQ(b[0].filter, on_filter);
    EXPECT_TRUE(mod_function_entry_hooks("c").empty());
}

// Here an address has a single owner across all plugins, unlike entry hooks, so the first row
// causes the refusal of the fourth. The last row would fall inside the window after masking,
// 0xCF000004 & 0x1FFFFFFF = 0x0F000004, so the segment has to be checked before the mask is
// applied.
TEST_F(PluginRegistryTest, GuestFunctionsLiveInTheirWindowOncePerAddress)
{
    struct Case {
        const char *id;
        uint32_t address;
        bool accepted;
    } cases[] = {
        {"a", 0x8F000000, true},   // the window's first word, KSEG0 view
        {"a", 0x80010000, false},  // outside the window
        {"a", 0x8F000002, false},  // not word-aligned
        {"b", 0xAF000000, false},  // the KSEG1 view of a's address
        {"b", 0x0FFFFFFC, true},   // the last word, physical
        {"b", 0xCF000004, false},  // above KSEG1
    };
    for (const Case &c : cases)
        EXPECT_EQ(mod_register_guest_function_plugin(c.id, c.address, on_entry), c.accepted)
            << c.id << std::hex << " 0x" << c.address;
    // Counts just the accepted row; the two refused ones of "a" left nothing behind.
    ASSERT_EQ(mod_guest_functions("a").size(), 1u);
    EXPECT_EQ(mod_guest_functions("a")[0].address, 0x0F000000u) << "stored physical";
}

// Both kinds are kept in one list per plugin. An instruction hook claims its physical address
// within the plugin whatever its word, so the same address with word 0 is refused for "a" but open
// to "b". Memory-address hooks may share an address if their words differ, yet they do not share
// it with an instruction hook.
TEST_F(PluginRegistryTest, InstructionAndMemoryAddressHooks)
{
    EXPECT_TRUE(mod_register_instruction_plugin("a", 0x807FFFFC, kAddiu, on_entry)) << "last word of RAM";
    // One word past 0x807FFFFC, the last address accepted.
    EXPECT_FALSE(mod_register_instruction_plugin("a", 0x80800000, kAddiu, on_entry));
    EXPECT_FALSE(mod_register_instruction_plugin("a", 0x80010002, kAddiu, on_entry));
    EXPECT_FALSE(mod_register_instruction_plugin("a", 0xA07FFFFC, 0, on_entry)) << "same physical address";
    EXPECT_TRUE(mod_register_instruction_plugin("b", 0xA07FFFFC, 0, on_entry));

    EXPECT_TRUE(mod_register_memory_address_plugin("c", 0x80010000, kLw, on_address));
    EXPECT_FALSE(mod_register_memory_address_plugin("c", 0x80010000, kLw, on_address)) << "same address and word";
    EXPECT_TRUE(mod_register_memory_address_plugin("c", 0x80010000, kLw + 4, on_address)) << "another word";
    EXPECT_FALSE(mod_register_memory_address_plugin("c", 0x80010004, 0x00000000, on_address));
    EXPECT_FALSE(mod_register_memory_address_plugin("c", 0x80010004, kAddiu, on_address));
    EXPECT_FALSE(mod_register_instruction_plugin("c", 0x80010000, kAddiu, on_entry))
        << "an instruction hook where a memory-address hook is";

    const std::vector<ModInstructionHook> a = mod_instruction_hooks("a");
    ASSERT_EQ(a.size(), 1u);
    // Stored as a physical address, 0x807FFFFC & 0x1FFFFFFF, whereas entry hooks keep the address
    // as it was given.
    EXPECT_EQ(a[0].address, 0x007FFFFCu);
    EXPECT_EQ(a[0].instruction, kAddiu);
    EXPECT_EQ(a[0].on_instruction, on_entry);
    EXPECT_EQ(a[0].memory_address, nullptr);
    // The two accepted hooks, kLw and kLw + 4, at the same address.
    EXPECT_EQ(mod_instruction_hooks("c").size(), 2u);
}

// Walks through all 64 values of the opcode, the top six bits of a MIPS instruction. The accepted
// ones are the byte, halfword and word loads and stores, the unaligned left and right forms, and
// the coprocessor 2 pair 0x32 and 0x3A.
TEST_F(PluginRegistryTest, LoadAndStoreWordsForMemoryAddressHooks)
{
    uint32_t address = 0x80020000;
    for (uint32_t op = 0; op < 64; ++op) {
        const bool load_store = (op >= 0x20 && op <= 0x26) || (op >= 0x28 && op <= 0x2B) || op == 0x2E ||
                                op == 0x32 || op == 0x3A;
        EXPECT_EQ(mod_register_memory_address_plugin("m", address, op << 26, on_address), load_store) << op;
        // A new address per opcode, so a refusal can come from the opcode and not from an earlier
        // registration.
        address += 4;
    }
}

// A marker makes the id known without giving it a callback, so the lookup finds it and the list
// omits it. The list is sorted by id: "zeta" is registered before "alpha" but comes after it.
TEST_F(PluginRegistryTest, AMarkerOnlyPluginIsRegisteredButNotListed)
{
    EXPECT_TRUE(mod_register_function_override_marker("marker"));
    EXPECT_FALSE(mod_register_function_override_marker("marker")) << "only the first time";
    EXPECT_FALSE(mod_register_function_override_marker("Bad"));
    EXPECT_TRUE(mod_plugin_registered("marker"));
    EXPECT_TRUE(mod_register_vblank_plugin("zeta", count_call));
    EXPECT_TRUE(mod_register_instruction_plugin("alpha", 0x80010000, kAddiu, on_entry));
    EXPECT_EQ(mod_registered_plugin_ids(), (std::vector<std::string>{"alpha", "zeta"}));
    EXPECT_FALSE(mod_plugin_registered("unknown"));
}

TEST_F(PluginRegistryTest, SessionResetsRunInIdOrder)
{
    // Static so that the lambdas can reach it without captures and still convert to plain function
    // pointers.
    static std::string order;
    order.clear();
    mod_register_session_reset_plugin("b", [] { order += "b"; });
    mod_register_session_reset_plugin("a", [] { order += "a"; });
    // Has no session reset, so the reset run must pass over it.
    mod_register_vblank_plugin("c", count_call);
    mod_reset_plugin_sessions();
    EXPECT_EQ(order, "ab");
}

// These variants take a C string and return 1 or 0. They follow the same rules as the others: a
// second vblank callback and the uppercase id are refused, while other kinds can still be added to
// "flat" after the refusal.
TEST_F(PluginRegistryTest, FlatFormsRefuseANullId)
{
    EXPECT_EQ(psx_mod_register_vblank_plugin(nullptr, count_call), 0);
    EXPECT_EQ(psx_mod_register_vblank_plugin("flat", count_call), 1);
    EXPECT_EQ(psx_mod_register_vblank_plugin("flat", count_call), 0);
    EXPECT_EQ(psx_mod_register_pcm_plugin("flat", on_pcm), 1);
    EXPECT_EQ(psx_mod_register_activation_plugin("flat", count_call), 1);
    EXPECT_EQ(psx_mod_register_session_reset_plugin("flat", count_call), 1);
    EXPECT_EQ(psx_mod_register_savestate_plugin("Flat", count_call), 0);
}

} // namespace
