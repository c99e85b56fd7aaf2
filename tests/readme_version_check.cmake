# The README's table of exports quotes the version text; it must be the one
# the build files define. Inputs: README, VERSION.
file(READ "${README}" text)
string(FIND "${text}" "the version text, `\"${VERSION}\"`" at)
if(at EQUAL -1)
  message(FATAL_ERROR "README.md does not state the version \"${VERSION}\"")
endif()
