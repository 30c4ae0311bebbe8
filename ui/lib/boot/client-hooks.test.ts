// The client hooks: the boot's order and its failure path, and what an unexpected navigation error becomes.
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import type { NavigationEvent } from '@sveltejs/kit';
import { db } from '$lib/db/database';
import { AnalyticsClient } from '$lib/platform/analytics';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import { handleError, init } from '../../hooks.client';
import { bootCommands, failWith } from './fake-boot-host';

const consoleMethods = ['log', 'debug', 'info', 'warn', 'error'] as const;
const unwrapped = Object.fromEntries(consoleMethods.map((m) => [m, console[m]]));

let host: FakeHost;
let captured: MockInstance<(...args: unknown[]) => void>;
let errors: MockInstance<(...args: unknown[]) => void>;
let infos: MockInstance<(...args: unknown[]) => void>;

beforeEach(() => {
	localStorage.clear();
	db.close();
	captured = vi.spyOn(AnalyticsClient, 'captureException').mockImplementation(() => {});
	errors = vi.spyOn(console, 'error').mockImplementation(() => {});
	infos = vi.spyOn(console, 'info').mockImplementation(() => {});
	for (const method of ['log', 'debug', 'warn'] as const)
		vi.spyOn(console, method).mockImplementation(() => {});
});

afterEach(() => {
	// init wraps the console for good; each test starts from the plain one again.
	Object.assign(console, unwrapped);
	vi.restoreAllMocks();
	host.uninstall();
});

const sentCommands = () => host.calls.map((call) => call.cmd);

describe('init', () => {
	it('identifies the device, reports the build, boots the native side, then the arguments and the database', async () => {
		const identify = vi.spyOn(AnalyticsClient, 'identifyDevice');
		const register = vi.spyOn(AnalyticsClient, 'registerEventProperties');
		host = installFakeHost(bootCommands());
		await init();
		const deviceId = JSON.parse(localStorage.getItem('device-id')!).id;
		expect(deviceId).toMatch(/^linux-[A-Za-z0-9_-]{5}$/);
		expect(identify).toHaveBeenCalledWith(deviceId, { name: deviceId });
		expect(register).toHaveBeenCalledWith({
			appVersion: '0.9.4',
			isDebug: false,
			platform: 'linux',
			platformVersion: '25.10.0',
			release: 'halvix@0.9.4'
		});
		expect(infos).toHaveBeenCalledWith('HOOK BOOT |', {
			platform: 'linux',
			platformVersion: '25.10.0',
			appVersion: '0.9.4',
			isDesktop: true,
			isMobile: false,
			isBrowser: false,
			isDebug: false,
			deviceId
		});
		const boot = sentCommands().filter((cmd) => ['start_smb_proxy', 'get_launch_args'].includes(cmd));
		expect(boot).toEqual(['start_smb_proxy', 'get_launch_args']);
		expect(db.isOpen()).toBe(true);
		await vi.waitFor(() =>
			expect(host.calls).toContainEqual({
				cmd: 'plugin:log|log',
				args: { level: 3, message: expect.stringMatching(/^HOOK BOOT \| \{"platform":"linux",/) }
			})
		);
		expect(captured).not.toHaveBeenCalled();
	});

	it('goes on to the arguments and the database when a native step fails, and reports it', async () => {
		host = installFakeHost(bootCommands({ 'plugin:fs|mkdir': failWith('Permission denied') }));
		await init();
		expect(errors).toHaveBeenCalledWith('NATIVE BOOT | Startup error:', 'Permission denied');
		expect(captured).toHaveBeenCalledTimes(1);
		const [error, properties] = captured.mock.calls[0];
		expect(error).toBeInstanceOf(Error);
		expect((error as Error).message).toBe('Permission denied');
		expect(properties).toEqual({ context: 'native.boot' });
		const later = ['allow_folder', 'start_smb_proxy', 'is_sandboxed', 'plugin:deep-link|is_registered'];
		expect(sentCommands().filter((cmd) => later.includes(cmd))).toEqual([]);
		expect(sentCommands()).toContain('get_launch_args');
		expect(db.isOpen()).toBe(true);
	});
});

describe('handleError', () => {
	const event = {
		params: { albumId: 'a1' },
		url: new URL('app://localhost/app/album/a1'),
		route: { id: '/app/album/[albumId]' }
	} as unknown as NavigationEvent;

	beforeEach(() => {
		host = installFakeHost({});
	});

	it.each([
		['a plain text', 'Load failed', undefined, 'Load failed', 500],
		['an Error', new RangeError('Out of range'), 'Out of range', 'Out of range', 404]
	])(
		'with %s thrown logs it, reports an Error and returns its own message',
		(_name, thrown, message, reported, status) => {
			const result = handleError({ error: thrown, event, status, message: 'Internal Error' });
			expect(result).toEqual({ message, status });
			expect(errors).toHaveBeenCalledWith('GLOBAL ERROR CATCH |', { status, message });
			expect(captured).toHaveBeenCalledTimes(1);
			const [error, properties] = captured.mock.calls[0];
			expect(error).toBeInstanceOf(Error);
			expect((error as Error).message).toBe(reported);
			if (thrown instanceof Error) expect(error).toBe(thrown);
			expect(properties).toEqual({
				context: 'hooks.client',
				params: { albumId: 'a1' },
				url: 'app://localhost/app/album/a1'
			});
		}
	);
});
