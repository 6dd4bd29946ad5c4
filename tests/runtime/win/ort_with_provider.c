/* The stand-in for an onnxruntime.dll that needs a provider library lying
 * beside it: the loader must find that library in the same folder. */
__declspec(dllimport) int purlo_test_provider_answer(void);

__declspec(dllexport) int purlo_test_ort_answer(void)
{
    return purlo_test_provider_answer();
}

/* The entry point Purlo looks for; nothing calls it here. */
__declspec(dllexport) const void *OrtGetApiBase(void)
{
    return 0;
}
