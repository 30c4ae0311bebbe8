// Test hooks appear only when the host answers the automation probe.
import { afterEach, describe, expect, it } from 'vitest';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import { exposeTestHooks } from './test-hooks';

describe('exposeTestHooks', () => {
	let host: FakeHost | undefined;
	afterEach(() => {
		host?.uninstall();
		delete window.__halvixTest;
	});

	it('exposes nothing when the host refuses the probe', async () => {
		host = installFakeHost({});
		expect(await exposeTestHooks()).toBe(false);
		expect(window.__halvixTest).toBeUndefined();
	});

	it('exposes the modules under automation', async () => {
		host = installFakeHost({ 'plugin:automation|enabled': () => true });
		expect(await exposeTestHooks()).toBe(true);
		expect(window.__halvixTest).toHaveProperty('HttpClient');
	});
});
