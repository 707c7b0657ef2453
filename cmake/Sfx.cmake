# Builds the self-extractor and embeds its image in vark as sfxStub.
add_library(vark_sfx_stub INTERFACE)
