// The C unit that builds the tests' shared precompiled C header.
