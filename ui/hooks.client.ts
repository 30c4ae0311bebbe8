// Client hooks: the boot that runs once before the router's first navigation, and the last stop of every
// unexpected navigation error.
import type { ClientInit, HandleClientError } from '@sveltejs/kit';
import { forwardConsoleToNativeLog } from '$lib/boot/console-forward';
import { handleLaunchArgs } from '$lib/boot/launch-args';
import { nativeBoot } from '$lib/boot/native-boot';
import { openDatabase } from '$lib/db/whole';
import { AnalyticsClient } from '$lib/platform/analytics';
import {
	appVersion,
	isBrowser,
	isDebug,
	isDesktop,
	isMobile,
	platform,
	platformVersion,
	release
} from '$lib/platform/build';
import { getDeviceId, initDeviceId } from '$lib/platform/device-id';
import { toError } from '$lib/utils/values';

export const init: ClientInit = async () => {
	const deviceId = initDeviceId(platform);
	AnalyticsClient.identifyDevice(deviceId, { name: deviceId });
	AnalyticsClient.registerEventProperties({ appVersion, isDebug, platform, platformVersion, release });
	await forwardConsoleToNativeLog();
	console.info('HOOK BOOT |', {
		platform,
		platformVersion,
		appVersion,
		isDesktop,
		isMobile,
		isBrowser,
		isDebug,
		deviceId: getDeviceId()
	});
	try {
		await nativeBoot();
	} catch (error) {
		// The page still works without the native extras: the library and its screens come next.
		console.error('NATIVE BOOT | Startup error:', error);
		AnalyticsClient.captureException(toError(error), { context: 'native.boot' });
	}
	await handleLaunchArgs();
	await openDatabase();
};

function ownMessage(error: unknown): string | undefined {
	const message = (error as { message?: unknown } | null)?.message;
	return typeof message === 'string' ? message : undefined;
}

export const handleError: HandleClientError = ({ error, event, status }) => {
	const message = ownMessage(error);
	console.error('GLOBAL ERROR CATCH |', { status, message });
	AnalyticsClient.captureException(toError(error), {
		context: 'hooks.client',
		params: event.params,
		url: event.url.href
	});
	// Without a message of its own the error page shows its default text, not Kit's generic one.
	return { message, status } as App.Error;
};
