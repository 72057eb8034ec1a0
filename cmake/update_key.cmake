# The public key of update signatures (CUTLOOM_UPDATE_PUBKEY): base64 of a minisign
# public-key file, chosen when the build is configured, beside SITE. The default is the
# deployment key; its secret half is kept by whoever signs releases, never here. A value
# that does not decode to a minisign public-key file stops the configuration, so no build
# goes out whose updates could never verify.
set(CUTLOOM_UPDATE_PUBKEY
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgOUM3MUIxQkYzOTNBMUI2MQpSV1JoR3pvNXY3RnhuRWpzNEJselFpamRHV0lTSXl6SWFXcTVCVDdUTFRSU2V3aW92YnpyVHBKNAo="
  CACHE STRING "base64 of the minisign public-key file that signs update installers")
if(NOT CUTLOOM_UPDATE_PUBKEY MATCHES "^[A-Za-z0-9+/]+=*$")
  message(FATAL_ERROR "CUTLOOM_UPDATE_PUBKEY is not base64: \"${CUTLOOM_UPDATE_PUBKEY}\"")
endif()
file(WRITE ${CMAKE_BINARY_DIR}/update_key.b64 "${CUTLOOM_UPDATE_PUBKEY}")
execute_process(
  COMMAND base64 -d ${CMAKE_BINARY_DIR}/update_key.b64
  OUTPUT_VARIABLE update_key_file
  RESULT_VARIABLE update_key_status
  ERROR_QUIET)
if(NOT update_key_status EQUAL 0 OR
   NOT update_key_file MATCHES "^untrusted comment: [^\n]*\n(RW[A-Za-z0-9+/]+=*)\r?\n?$")
  message(FATAL_ERROR "CUTLOOM_UPDATE_PUBKEY does not decode to a minisign public-key file")
endif()
string(LENGTH "${CMAKE_MATCH_1}" update_key_length)
if(NOT update_key_length EQUAL 56)
  message(FATAL_ERROR "CUTLOOM_UPDATE_PUBKEY: the key line is not an Ed25519 minisign key")
endif()
set(CUTLOOM_UPDATE_DEFINITIONS CUTLOOM_UPDATE_PUBKEY="${CUTLOOM_UPDATE_PUBKEY}")
