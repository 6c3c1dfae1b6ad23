// The OpenGL entry points of the renderer. Functions above OpenGL 1.1 are
// called through the pointers of `g_glep`, loaded by name once a context is
// current; OpenGL 1.1 functions are called directly through the system's
// OpenGL library.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

// Required entry points, in load order: without any of them the renderer
// is not used.
#define GL_REQUIRED_ENTRY_POINTS(X)                                                                                   \
    X(PFNGLCREATESHADERPROC, glCreateShader)                                                                          \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                                                                          \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                                                                        \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                                                            \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                                                                  \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                                                                          \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                                                        \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                                                                          \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                                                            \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                                                          \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                                                                \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                                                              \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                                                              \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                                                                                \
    X(PFNGLUNIFORM1FPROC, glUniform1f)                                                                                \
    X(PFNGLUNIFORM2IPROC, glUniform2i)                                                                                \
    X(PFNGLUNIFORM4IPROC, glUniform4i)                                                                                \
    X(PFNGLUNIFORM2FPROC, glUniform2f)                                                                                \
    X(PFNGLUNIFORM4FPROC, glUniform4f)                                                                                \
    X(PFNGLUNIFORM3FPROC, glUniform3f)                                                                                \
    X(PFNGLUNIFORM4FVPROC, glUniform4fv)                                                                              \
    X(PFNGLBLENDCOLORPROC, glBlendColor)                                                                              \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)                                                                \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, glBlendEquationSeparate)                                                        \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                                                                    \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                                                                    \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                                                                        \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                                                                              \
    X(PFNGLGENERATEMIPMAPPROC, glGenerateMipmap)                                                                      \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                                                                        \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                                                              \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                                                              \
    X(PFNGLBUFFERDATAPROC, glBufferData)                                                                              \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                                                            \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)                                                    \
    X(PFNGLBINDFRAGDATALOCATIONINDEXEDPROC, glBindFragDataLocationIndexed)                                            \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                                                                    \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                                                                    \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                                                              \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)                                                          \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)                                                      \
    X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer)                                                                    \
    X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)                                                                  \
    X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)                                                            \
    X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)                                                                  \
    X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)                                                            \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)

// Optional entry points: loaded when the driver has them, tested by their
// users (timer queries, program deletion, buffer mapping, sync objects).
#define GL_OPTIONAL_ENTRY_POINTS(X)                                                                                   \
    X(PFNGLGENQUERIESPROC, glGenQueries)                                                                              \
    X(PFNGLDELETEQUERIESPROC, glDeleteQueries)                                                                        \
    X(PFNGLBEGINQUERYPROC, glBeginQuery)                                                                              \
    X(PFNGLENDQUERYPROC, glEndQuery)                                                                                  \
    X(PFNGLGETQUERYOBJECTUI64VPROC, glGetQueryObjectui64v)                                                            \
    X(PFNGLGETQUERYOBJECTIVPROC, glGetQueryObjectiv)                                                                  \
    X(PFNGLQUERYCOUNTERPROC, glQueryCounter)                                                                          \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                                                                        \
    X(PFNGLMAPBUFFERPROC, glMapBuffer)                                                                                \
    X(PFNGLUNMAPBUFFERPROC, glUnmapBuffer)                                                                            \
    X(PFNGLFENCESYNCPROC, glFenceSync)                                                                                \
    X(PFNGLWAITSYNCPROC, glWaitSync)                                                                                  \
    X(PFNGLDELETESYNCPROC, glDeleteSync)

// Holds the renderer's table of driver functions, built from two lists that pair a pointer type
// with a function name. The lists are expanded here to declare the fields and again in
// gl_load_entry_points to fill them, so a single list entry yields both the field and its loading.
// A context must be current and the loader must have run before anything calls through the table.
// Framebuffer binds take a detour: p_glBindFramebuffer leads to gl_bind_fb_redirect, which picks
// the target and then calls p_glBindFramebuffer_raw.
struct GlEntryPoints {
// Turns one list entry into one field: X(PFNGLUNIFORM1IPROC, glUniform1i) becomes
// "PFNGLUNIFORM1IPROC p_glUniform1i;". The loading macros in gl_api.cpp paste the same p_ prefix,
// so the two must change together. They also turn the bare name into the string given to the
// lookup, here "glUniform1i". A misspelt name in a list would therefore still compile, and show up
// only when the lookup fails to find it. The macro is undefined again below, so it does not reach
// the files that include this header.
#define GL_ENTRY_POINT_FIELD(type, name) type p_##name;
    // A name may stand in only one of the two lists, as a second entry would declare the same
    // field twice and fail to compile. The list also decides how a missing function is treated. If
    // the lookup returns null for glQueryCounter alone, loading still returns 0 and
    // p_glQueryCounter stays null, so its users must test it. If it returns null for glBlendColor
    // alone, loading returns 1. Moving an entry from required to optional thus means that each of
    // its callers needs a null test.
    GL_REQUIRED_ENTRY_POINTS(GL_ENTRY_POINT_FIELD)
    GL_OPTIONAL_ENTRY_POINTS(GL_ENTRY_POINT_FIELD)
#undef GL_ENTRY_POINT_FIELD
    // The driver's glBindFramebuffer while `p_glBindFramebuffer` is the
    // redirect.
    PFNGLBINDFRAMEBUFFERPROC p_glBindFramebuffer_raw;
};

// One table serves the whole renderer. It has static storage, so its pointers are null until the
// first load. Each load clears it before looking names up, so a pointer from an earlier load does
// not linger when the new lookup lacks that function. No lock guards it, so no other thread may
// call through it while it is being loaded. If glBindFramebuffer is not found, the redirect is not
// installed and both bind pointers stay null. On Windows, entry points can differ between
// contexts, so a table belongs to the context it was loaded under.
extern GlEntryPoints g_glep;

// Finds a GL function by name (SDL_GL_GetProcAddress, or a test's table).
typedef void *(*GlProcLookup)(const char *name);

// Loads the whole table afresh through lookup and routes framebuffer
// binding through gl_bind_fb_redirect. Returns the number of required
// entry points that are missing (0: the renderer can run).
int gl_load_entry_points(GlProcLookup lookup);

// Installed in place of glBindFramebuffer: every bind reaches the driver
// through here, so that binds of framebuffer 0 can be sent to the present
// thread's slot framebuffer while one runs.
void APIENTRY gl_bind_fb_redirect(GLenum target, GLuint fbo);
