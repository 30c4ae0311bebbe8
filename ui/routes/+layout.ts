// The page is a client-only single-page app served from the executable: no server rendering.
export const ssr = false;
export const prerender = false;
