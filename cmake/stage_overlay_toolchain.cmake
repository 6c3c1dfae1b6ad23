# Script mode (cmake -P): lays out the overlay compile toolkit; see
# OverlayToolchain.cmake. Inputs: SOURCE, OUT, PYTHON, CC, TCC (may be
# empty or NOTFOUND), HASH, GENERATION.

file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}/python/bin" "${OUT}/include" "${OUT}/velmorant/codegen")
file(CREATE_LINK "${PYTHON}" "${OUT}/python/bin/python3" SYMBOLIC)

file(GLOB generator "${SOURCE}/velmorant/*.py")
file(GLOB codegen "${SOURCE}/velmorant/codegen/*.py")
file(COPY ${generator} DESTINATION "${OUT}/velmorant")
file(COPY ${codegen} DESTINATION "${OUT}/velmorant/codegen")
file(COPY "${SOURCE}/velmorant/compile_overlays.py" DESTINATION "${OUT}")
file(WRITE "${OUT}/velmorant-game"
    "#!/bin/sh\n"
    "# The generator, run with the toolkit's interpreter.\n"
    "here=$(dirname \"$0\")\n"
    "exec \"$here/python/bin/python3\" \"$here/velmorant/velmorant_cli.py\" \"$@\"\n")
file(CHMOD "${OUT}/velmorant-game" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)

file(GLOB headers "${SOURCE}/runtime/include/*.h")
file(COPY ${headers} DESTINATION "${OUT}/include")
file(WRITE "${OUT}/include/overlay_codegen_hash.h"
    "/* The code-generation identity of the runtime this toolkit was staged\n"
    " * with: shards go to the cache folder named after it. */\n"
    "#define PSX_OVERLAY_CODEGEN_HASH ${HASH}u\n"
    "#define PSX_OVERLAY_CODEGEN_GENERATION ${GENERATION}\n")
file(WRITE "${OUT}/compiler.txt" "${CC}\n")

if(TCC)
    file(MAKE_DIRECTORY "${OUT}/tcc")
    file(CREATE_LINK "${TCC}" "${OUT}/tcc/tcc" SYMBOLIC)
endif()
