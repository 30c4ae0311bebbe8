// The build's constants, compiled into the page: the boot reports them and every screen gets them through
// the root layout's data.
export const platform = 'linux';
export const platformVersion = '25.10.0';
export const appVersion = '0.9.4';
export const isDesktop = true;
export const isMobile = false;
export const isBrowser = false;
export const isDebug = false;
export const home = '/app';
export const release = `halvix@${appVersion}`;
