// The page's HTTP client, over the native HTTP service.
import { createHttpClient } from './http-client';
import { fetch } from './native/http';

export const HttpClient = createHttpClient(fetch);
