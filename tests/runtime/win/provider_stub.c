/* A library that only a library beside it needs: the stand-in for an ONNX
 * Runtime execution provider. */
__declspec(dllexport) int purlo_test_provider_answer(void)
{
    return 42;
}
