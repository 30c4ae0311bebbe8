// The page's analytics client with the compiled-in settings: nothing reaches the native HTTP service.
import { afterEach, expect, it, vi } from 'vitest';
import { installFakeHost, type FakeHost } from './native/fake-host';

let host: FakeHost;
afterEach(() => {
	host.uninstall();
	vi.restoreAllMocks();
});

it('sends nothing anywhere with the default empty address', async () => {
	host = installFakeHost({});
	// Byte-carrying commands, such as the HTTP service's fetch, travel by the app scheme.
	const scheme = vi.spyOn(globalThis, 'fetch');
	const { AnalyticsClient } = await import('./analytics');
	AnalyticsClient.identifyDevice('linux-abcde', { name: 'linux-abcde' });
	AnalyticsClient.captureException(new Error('x'));
	await AnalyticsClient.captureEvent('app_launched');
	expect(host.calls).toEqual([]);
	expect(scheme).not.toHaveBeenCalled();
});
